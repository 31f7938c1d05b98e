// An S3-compatible server (s3rver) on loopback over HTTPS, with pre-signed links for
// tallyfer's upload tests.
//
//   node s3_server.js STORE_DIR CERT_FILE KEY_FILE OBJECT_KEY
//
// Prints one JSON line: {"port", "links": {...}} with pre-signed PUT links in both
// query forms (signature version 2, which this server verifies, and version 4, whose
// expiry and form it checks), a link whose signature was tampered with, an expired
// link, and a pre-signed GET link to read the object back. Ends when its standard
// input closes.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const S3rver = require('s3rver');

const [storeDir, certFile, keyFile, objectKey] = process.argv.slice(2);
const BUCKET = 'support';
const ACCESS_KEY = 'S3RVER';
const SECRET_KEY = 'S3RVER';
const REGION = 'us-east-1';

function encode(text) {
  return encodeURIComponent(text).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
}

const objectPath = `/${BUCKET}/${objectKey.split('/').map(encode).join('/')}`;

// Query-string authentication, signature version 2.
function presignV2(origin, method, expires) {
  const stringToSign = `${method}\n\n\n${expires}\n${objectPath}`;
  const signature = crypto.createHmac('sha1', SECRET_KEY).update(stringToSign).digest('base64');
  return `${origin}${objectPath}?AWSAccessKeyId=${ACCESS_KEY}&Expires=${expires}&Signature=${encode(signature)}`;
}

// Query-string authentication, signature version 4, signing only the host header.
function presignV4(origin, host, method, date, expiresIn) {
  const stamp = date.toISOString().replace(/[-:]/g, '').replace(/\.\d{3}/, '');
  const day = stamp.slice(0, 8);
  const scope = `${day}/${REGION}/s3/aws4_request`;
  const query = {
    'X-Amz-Algorithm': 'AWS4-HMAC-SHA256',
    'X-Amz-Credential': `${ACCESS_KEY}/${scope}`,
    'X-Amz-Date': stamp,
    'X-Amz-Expires': String(expiresIn),
    'X-Amz-SignedHeaders': 'host',
  };
  const canonicalQuery = Object.keys(query)
    .sort()
    .map((k) => `${encode(k)}=${encode(query[k])}`)
    .join('&');
  const canonicalRequest = [method, objectPath, canonicalQuery, `host:${host}\n`, 'host', 'UNSIGNED-PAYLOAD'].join('\n');
  const stringToSign = [
    'AWS4-HMAC-SHA256',
    stamp,
    scope,
    crypto.createHash('sha256').update(canonicalRequest).digest('hex'),
  ].join('\n');
  const hmac = (key, data) => crypto.createHmac('sha256', key).update(data).digest();
  const signingKey = hmac(hmac(hmac(hmac(`AWS4${SECRET_KEY}`, day), REGION), 's3'), 'aws4_request');
  const signature = crypto.createHmac('sha256', signingKey).update(stringToSign).digest('hex');
  return `${origin}${objectPath}?${canonicalQuery}&X-Amz-Signature=${signature}`;
}

async function main() {
  const server = new S3rver({
    address: '127.0.0.1',
    port: 0,
    silent: true,
    directory: storeDir,
    cert: fs.readFileSync(certFile),
    key: fs.readFileSync(keyFile),
    configureBuckets: [{ name: BUCKET }],
  });
  const { port } = await server.run();
  const host = `127.0.0.1:${port}`;
  const origin = `https://${host}`;
  const inAnHour = Math.floor(Date.now() / 1000) + 3600;
  const v2 = presignV2(origin, 'PUT', inAnHour);
  const links = {
    putV2: v2,
    putV4: presignV4(origin, host, 'PUT', new Date(), 3600),
    putV2Tampered: v2.replace(/Signature=[^&]+/, (s) => s.slice(0, -4) + 'AAAA'),
    putV4Expired: presignV4(origin, host, 'PUT', new Date(Date.now() - 7200 * 1000), 60),
    getV2: presignV2(origin, 'GET', inAnHour),
  };
  process.stdout.write(`${JSON.stringify({ port, links })}\n`);
  process.stdin.resume();
  process.stdin.on('end', () => server.close().finally(() => process.exit(0)));
  process.on('SIGTERM', () => process.exit(0));
}

main().catch((error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(1);
});
