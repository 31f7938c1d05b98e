#!/usr/bin/env node
// A small stand-in for the Firebase Realtime Database, for the OWFirebase tests only.
//
// It speaks the database's REST protocol on loopback: values at paths
// (/a/b.json), GET, PUT, PATCH and DELETE, and orderBy with startAt/endAt (both
// inclusive, as the service's are). Every request must carry `auth=<ID token>`;
// tokens are checked against the Firebase Authentication emulator (accounts:lookup).
// One rule: everything under /denied is refused with 401 "Permission denied".
// Query answers list the children in reverse key order, so a client that relies on
// the answer's order instead of ordering the children itself is caught.
//
// With --enforce-indexes it refuses, as the service does, a query ordered by a child
// that no ".indexOn" rule names, with HTTP 400 "Index not defined, ...". The rules
// come from --rules FILE ({"rules": {...}}, keys starting with "$" match any key).
//
// Usage: node rtdb_test_server.js --port N --auth-emulator HOST:PORT
//                                 [--enforce-indexes] [--rules FILE]
'use strict';
const http = require('http');

const args = process.argv.slice(2);
const arg = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const port = Number(arg('--port', '0'));
const authEmulator = arg('--auth-emulator', '');

const enforceIndexes = args.includes('--enforce-indexes');
const rulesFile = arg('--rules', '');
const rules = rulesFile ? JSON.parse(require('fs').readFileSync(rulesFile, 'utf8')).rules || {} : {};

let root = null;
const tokenCache = new Map(); // token -> { uid, until }

function rank(v) {
  if (v === null || v === undefined) return 0;
  if (v === false) return 1;
  if (v === true) return 2;
  if (typeof v === 'number') return 3;
  if (typeof v === 'string') return 4;
  return 5;
}
function compareValues(a, b) {
  const ra = rank(a), rb = rank(b);
  if (ra !== rb) return ra - rb;
  if (ra === 3) return a - b;
  if (ra === 4) return Buffer.compare(Buffer.from(a), Buffer.from(b));
  return 0;
}

function badKey(k) {
  return k.length === 0 || /[.#$\[\]\/\x00-\x1f\x7f]/.test(k);
}

function parsePath(pathname) {
  if (!pathname.endsWith('.json')) return null;
  const raw = pathname.slice(0, -'.json'.length).split('/').filter((s) => s.length > 0);
  const keys = [];
  for (const piece of raw) {
    let k;
    try {
      k = decodeURIComponent(piece);
    } catch (e) {
      return null;
    }
    if (badKey(k)) return null;
    keys.push(k);
  }
  return keys;
}

function isObject(v) {
  return v !== null && typeof v === 'object';
}

// Empty dictionaries and nulls are not stored, as in the real database.
function normalize(v) {
  if (!isObject(v)) return v === undefined ? null : v;
  const out = {};
  const entries = Array.isArray(v) ? v.map((x, i) => [String(i), x]) : Object.entries(v);
  for (const [k, x] of entries) {
    const n = normalize(x);
    if (n !== null) out[k] = n;
  }
  return Object.keys(out).length ? out : null;
}

function getAt(keys) {
  let v = root;
  for (const k of keys) {
    if (!isObject(v) || !(k in v)) return null;
    v = v[k];
  }
  return v;
}

function setAt(keys, value) {
  value = normalize(value);
  if (keys.length === 0) {
    root = value;
    return;
  }
  if (!isObject(root)) root = {};
  let v = root;
  for (const k of keys.slice(0, -1)) {
    if (!isObject(v[k])) v[k] = {};
    v = v[k];
  }
  const last = keys[keys.length - 1];
  if (value === null) delete v[last];
  else v[last] = value;
  root = normalize(root);
}

function checkToken(token) {
  return new Promise((resolve) => {
    if (!token) return resolve(null);
    const cached = tokenCache.get(token);
    if (cached && cached.until > Date.now()) return resolve(cached.uid);
    const body = JSON.stringify({ idToken: token });
    const [host, p] = authEmulator.split(':');
    const req = http.request(
      {
        host, port: Number(p), method: 'POST',
        path: '/identitytoolkit.googleapis.com/v1/accounts:lookup?key=test-server',
        headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
      },
      (res) => {
        let data = '';
        res.on('data', (c) => (data += c));
        res.on('end', () => {
          try {
            const j = JSON.parse(data);
            const uid = res.statusCode === 200 && j.users && j.users[0] && j.users[0].localId;
            if (uid) tokenCache.set(token, { uid, until: Date.now() + 5000 });
            resolve(uid || null);
          } catch (e) {
            resolve(null);
          }
        });
      });
    req.on('error', () => resolve(null));
    req.end(body);
  });
}

// Dictionaries whose keys are the integers 0..n (at least half of them present)
// are answered as lists, as the real service does.
function output(v) {
  if (!isObject(v)) return v;
  const keys = Object.keys(v);
  const ints = keys.every((k) => /^(0|[1-9][0-9]*)$/.test(k));
  if (ints && keys.length) {
    const max = Math.max(...keys.map(Number));
    if (max < 2 * keys.length) {
      const list = new Array(max + 1).fill(null);
      for (const k of keys) list[Number(k)] = output(v[k]);
      return list;
    }
  }
  const out = {};
  for (const k of keys) out[k] = output(v[k]);
  return out;
}

function send(res, status, value) {
  const text = JSON.stringify(value === undefined ? null : value);
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8',
                          'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

// The ".indexOn" children the rules give the location `keys`.
function indexesAt(keys) {
  let level = [rules];
  for (const k of keys) {
    const next = [];
    for (const r of level) {
      if (!isObject(r)) continue;
      if (k in r) next.push(r[k]);
      for (const name of Object.keys(r)) if (name.startsWith('$')) next.push(r[name]);
    }
    level = next;
  }
  const out = [];
  for (const r of level) {
    if (!isObject(r) || !('.indexOn' in r)) continue;
    out.push(...[].concat(r['.indexOn']));
  }
  return out;
}

function query(value, params) {
  if (!params.has('orderBy')) return value;
  if (!isObject(value)) return null;
  const orderBy = JSON.parse(params.get('orderBy'));
  const startAt = params.has('startAt') ? JSON.parse(params.get('startAt')) : undefined;
  const endAt = params.has('endAt') ? JSON.parse(params.get('endAt')) : undefined;
  const out = {};
  for (const k of Object.keys(value).sort().reverse()) {
    const child = value[k];
    let v = child;
    for (const part of orderBy.split('/')) v = isObject(v) && part in v ? v[part] : null;
    if (startAt !== undefined && compareValues(v, startAt) < 0) continue;
    if (endAt !== undefined && compareValues(v, endAt) > 0) continue;
    out[k] = child;
  }
  return out;
}

const server = http.createServer((req, res) => {
  let body = '';
  req.on('data', (c) => (body += c));
  req.on('end', async () => {
    const url = new URL(req.url, 'http://localhost');
    const keys = parsePath(url.pathname);
    if (!keys) return send(res, 400, { error: 'Invalid path' });
    const uid = await checkToken(url.searchParams.get('auth'));
    if (!uid || keys[0] === 'denied') return send(res, 401, { error: 'Permission denied' });
    let value;
    if (body.length) {
      try {
        value = JSON.parse(body);
      } catch (e) {
        return send(res, 400, { error: 'Invalid data; couldn\'t parse JSON object.' });
      }
    }
    switch (req.method) {
      case 'GET':
        if (enforceIndexes && url.searchParams.has('orderBy')) {
          let orderBy;
          try {
            orderBy = JSON.parse(url.searchParams.get('orderBy'));
          } catch (e) {
            orderBy = null;
          }
          if (typeof orderBy !== 'string') {
            return send(res, 400, { error: 'orderBy must be a valid JSON encoded path' });
          }
          if (!orderBy.startsWith('$') && !indexesAt(keys).includes(orderBy)) {
            const where = '/' + keys.join('/');
            return send(res, 400, { error: `Index not defined, add ".indexOn": "${orderBy}", for path "${where}", to the rules` });
          }
        }
        return send(res, 200, output(query(getAt(keys), url.searchParams)));
      case 'PUT':
        setAt(keys, value);
        return send(res, 200, value);
      case 'PATCH':
        if (!isObject(value)) return send(res, 400, { error: 'Invalid data' });
        for (const [k, v] of Object.entries(value)) setAt(keys.concat(k.split('/').filter(Boolean)), v);
        return send(res, 200, value);
      case 'DELETE':
        setAt(keys, null);
        return send(res, 200, null);
      default:
        return send(res, 405, { error: 'Method not allowed' });
    }
  });
});
server.listen(port, '127.0.0.1', () => {
  console.log(`rtdb test server on 127.0.0.1:${server.address().port}`);
});
process.on('SIGTERM', () => server.close(() => process.exit(0)));
