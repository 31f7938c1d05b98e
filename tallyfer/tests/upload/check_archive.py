"""Checks an uploaded support archive against the project folder it was made from.

    python3 check_archive.py ARCHIVE FOLDER

The archive is unpacked as a stream with the zstd program and Python's own tar reader
(nothing of tallyfer's), and compared entry by entry: every folder, regular file (by
content) and symbolic link (by target) below FOLDER is under "project/" in the
archive and nothing else is, except "manifest.json" after the project's entries.
What the manifest lists as unreadable may be missing (or, for a file read part-way,
differ).
Prints the manifest as JSON and exits 0 when all matches; prints each difference and
exits 1 otherwise.
"""

import hashlib
import json
import os
import stat
import subprocess
import sys
import tarfile

ROOT = "project/"


def folder_entries(folder):
    """{relative path: ("dir"|"file"|"link", detail)} for what the archive should hold."""
    entries = {}
    for current, dirs, files in os.walk(folder, followlinks=False):
        for name in dirs + files:
            path = os.path.join(current, name)
            relative = os.path.relpath(path, folder)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                entries[relative] = ("link", os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                entries[relative] = ("dir", None)
            elif stat.S_ISREG(st.st_mode):
                entries[relative] = ("file", st.st_size)
    return entries


def file_digest(path):
    """The digest of a file's bytes; holes of a sparse file are hashed as the zeros
    they read as, without reading them (slow on some file systems)."""
    digest = hashlib.sha256()
    zeros = bytes(1 << 20)
    with open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        at = 0
        while at < size:
            try:
                data = os.lseek(f.fileno(), at, os.SEEK_DATA)
            except OSError:
                data = size
            while at < min(data, size):
                n = min(len(zeros), min(data, size) - at)
                digest.update(zeros[:n])
                at += n
            if at >= size:
                break
            hole = os.lseek(f.fileno(), at, os.SEEK_HOLE)
            f.seek(at)
            while at < hole:
                block = f.read(min(1 << 20, hole - at))
                if not block:
                    return digest.hexdigest() + " (shorter than its size)"
                digest.update(block)
                at += len(block)
    return digest.hexdigest()


def stream_digest(stream):
    digest = hashlib.sha256()
    for block in iter(lambda: stream.read(1 << 20), b""):
        digest.update(block)
    return digest.hexdigest()


def main(archive, folder):
    problems = []
    expected = folder_entries(folder)
    seen = {}
    manifest = None
    order = []
    with open(archive, "rb") as packed:
        unzstd = subprocess.Popen(["zstd", "-dc", "-q"], stdin=packed, stdout=subprocess.PIPE)
        with tarfile.open(fileobj=unzstd.stdout, mode="r|", bufsize=1 << 20,
                          encoding="utf-8", errors="surrogateescape") as tar:
            for member in tar:
                order.append(member.name)
                if member.name == "manifest.json":
                    manifest = json.load(tar.extractfile(member))
                    continue
                if member.name.rstrip("/") + "/" == ROOT:
                    continue
                if not member.name.startswith(ROOT):
                    problems.append(f"unexpected entry {member.name!r}")
                    continue
                relative = member.name[len(ROOT):].rstrip("/")
                if member.isdir():
                    seen[relative] = ("dir", None)
                elif member.issym():
                    seen[relative] = ("link", member.linkname)
                elif member.isreg():
                    seen[relative] = ("file", member.size)
                    digest = stream_digest(tar.extractfile(member))
                    if relative in expected and digest != file_digest(os.path.join(folder, relative)):
                        problems.append(f"content of {relative!r} differs")
                else:
                    problems.append(f"unexpected kind of entry {member.name!r}")
        unzstd.stdout.close()
        if unzstd.wait() != 0:
            problems.append("zstd could not decompress the archive")
    excused = set()
    if manifest is not None:
        excused = {item["path"].rstrip("/") for item in manifest.get("unreadable", [])}
        problems = [p for p in problems
                    if not any(p.startswith(f"content of {e!r}") for e in excused)]
    for relative in sorted(set(expected) | set(seen)):
        if any(relative == e or relative.startswith(e + "/") for e in excused):
            continue
        if expected.get(relative) != seen.get(relative):
            problems.append(f"{relative!r}: folder has {expected.get(relative)}, "
                            f"archive has {seen.get(relative)}")
    if manifest is None:
        problems.append("no manifest.json")
    elif order[-1] != "manifest.json":
        problems.append("manifest.json is not the last entry")
    if problems:
        print("\n".join(problems))
        return 1
    print(json.dumps(manifest))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
