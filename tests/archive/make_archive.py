#!/usr/bin/env python3
"""Writes a zip or tar.gz archive for the archive tests, hostile entries included.

Usage: make_archive.py JOBS_FILE
JOBS_FILE holds a JSON list of archives to write, each {"out", "format": "zip" or
"tar.gz", "entries"}; entries is a list of {"name", "type": file|dir|symlink|hardlink|fifo,
"data" (text), "repeat" (the data repeated this many times), "mode" (permission bits),
"target" (of a link), "unix" (zip: store Unix mode bits, default true),
"claim" (zip: the uncompressed size written into the headers instead of the real one),
"deflate" (zip: compress, default false), "random" (that many pseudo-random
bytes after the data)}.
"""
import io
import json
import random
import struct
import sys
import tarfile
import zipfile


class EntryData(io.RawIOBase):
    """An entry's content, made piece by piece so that large entries take no memory."""

    def __init__(self, e):
        self.unit = e.get("data", "").encode("utf-8")
        self.left = e.get("repeat", 1)
        self.tail = random.Random(7).randbytes(e.get("random", 0))
        self.size = len(self.unit) * self.left + len(self.tail)

    def readable(self):
        return True

    def readinto(self, buf):
        if self.left > 0 and self.unit:
            n = min(len(buf) // len(self.unit), self.left) or 1
            chunk = self.unit * n
            self.left -= n
        else:
            chunk, self.tail = self.tail, b""
        chunk = chunk[:len(buf)] if len(chunk) <= len(buf) else None
        if chunk is None:  # one unit larger than the buffer
            raise ValueError("buffer too small")
        buf[:len(chunk)] = chunk
        return len(chunk)


def copy(src, dst):
    while True:
        piece = src.read(1 << 20)
        if not piece:
            return
        dst.write(piece)


def write_zip(out, entries):
    claims = []
    with zipfile.ZipFile(out, "w", compresslevel=1) as z:
        for e in entries:
            kind = e.get("type", "file")
            info = zipfile.ZipInfo(e["name"], date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED if e.get("deflate") else zipfile.ZIP_STORED
            mode = e.get("mode", 0o755 if kind == "dir" else 0o644)
            file_type = {"file": 0o100000, "dir": 0o040000, "symlink": 0o120000, "fifo": 0o010000}[kind]
            if e.get("unix", True):
                info.create_system = 3
                info.external_attr = ((file_type | mode) << 16) | (0x10 if kind == "dir" else 0)
            else:
                info.create_system = 0
                info.external_attr = 0x10 if kind == "dir" else 0
            if kind == "symlink":
                z.writestr(info, e.get("target", "").encode())
                continue
            data = EntryData(e)
            with z.open(info, "w", force_zip64=data.size > (1 << 30)) as w:
                copy(io.BufferedReader(data, 1 << 20), w)
            if "claim" in e:
                claims.append((e["name"].encode(), data.size, e["claim"]))
    if claims:
        raw = bytearray(open(out, "rb").read())
        for name, real, claim in claims:
            # Local header: size at +22; central directory: size at +24.
            for sig, size_at, name_at in ((b"PK\x03\x04", 22, 30), (b"PK\x01\x02", 24, 46)):
                at = raw.find(sig)
                while at >= 0:
                    if raw[at + name_at:at + name_at + len(name)] == name:
                        assert struct.unpack_from("<I", raw, at + size_at)[0] == real
                        struct.pack_into("<I", raw, at + size_at, claim)
                    at = raw.find(sig, at + 4)
        open(out, "wb").write(bytes(raw))


def write_tar(out, entries):
    with tarfile.open(out, "w:gz", compresslevel=1, format=tarfile.GNU_FORMAT) as t:
        for e in entries:
            kind = e.get("type", "file")
            info = tarfile.TarInfo(e["name"])
            info.mtime = 1704067200
            info.mode = e.get("mode", 0o755 if kind == "dir" else 0o644)
            data = None
            if kind == "file":
                data = EntryData(e)
                info.size = data.size
            else:
                info.type = {"dir": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE,
                             "hardlink": tarfile.LNKTYPE, "fifo": tarfile.FIFOTYPE}[kind]
                info.linkname = e.get("target", "")
            t.addfile(info, io.BufferedReader(data, 1 << 20) if data else None)


def main():
    for job in json.load(open(sys.argv[1], encoding="utf-8")):
        (write_zip if job["format"] == "zip" else write_tar)(job["out"], job["entries"])


main()
