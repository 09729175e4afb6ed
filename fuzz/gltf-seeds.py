#!/usr/bin/env python3
"""Seeds for fuzz/gltf_reader_fuzz.cpp: every glTF 2.0 file below a folder (the assimp-testmodels
package's by default), each in one file as the target reads it. A GLB is copied as it is; a .gltf
gets its external buffers and images as data URIs, so that the reader reaches its meshes.

    fuzz/gltf-seeds.py OUT [FOLDER]
"""
import base64
import json
import os
import sys
import urllib.parse


def inline(document, folder):
    for kind in ("buffers", "images"):
        for item in document.get(kind, []):
            uri = item.get("uri") if isinstance(item, dict) else None
            if not isinstance(uri, str) or uri.startswith("data:"):
                continue
            path = os.path.join(folder, urllib.parse.unquote(uri))
            if not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                data = base64.b64encode(f.read()).decode("ascii")
            item["uri"] = "data:application/octet-stream;base64," + data


def main():
    out = sys.argv[1]
    root = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/assimp/models"
    os.makedirs(out, exist_ok=True)
    count = 0
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            path = os.path.join(folder, name)
            extension = os.path.splitext(name)[1].lower()
            seed = os.path.join(out, "%04d-%s" % (count, name))
            if extension == ".glb":
                with open(path, "rb") as f, open(seed, "wb") as g:
                    g.write(f.read())
            elif extension == ".gltf":
                try:
                    with open(path, encoding="utf-8") as f:
                        document = json.load(f)
                except (ValueError, UnicodeDecodeError):
                    with open(path, "rb") as f, open(seed, "wb") as g:
                        g.write(f.read())  # a broken file is a seed all the same
                    count += 1
                    continue
                if isinstance(document, dict):
                    inline(document, folder)
                with open(seed, "w", encoding="utf-8") as g:
                    json.dump(document, g)
            else:
                continue
            count += 1
    print("%d seeds in %s" % (count, out))


if __name__ == "__main__":
    main()
