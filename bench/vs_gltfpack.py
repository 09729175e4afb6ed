#!/usr/bin/env python3
"""kvdexp side by side with gltfpack: wall time and peak memory, run after run, with their ratio.

Generates the scenes (16 grids of 180 x 180 quads with one texture as a .gltf with base64 buffers,
a .glb and a .gltf with an external .bin; a skinned, animated scene of 100,000 triangles, 100 bones
and 60 frames; and the .glb with four times the triangles for the scaling check), then runs

    kvdexp export SCENE out.kvd --no-animations --sample-matrix      (the skinned scene: --animations
                                                                     --sample-vertex --bones --skin)
    gltfpack -i SCENE -o out.glb

in pairs, each program in a folder of its own, and prints every pair and the medians. Peak memory
is the child's maximum resident set (wait4). Run from the build folder, or give --kvdexp:

    bench/vs_gltfpack.py --kvdexp build/kvdexp --pairs 9
    taskset -c 0,1 bench/vs_gltfpack.py --pairs 9       # two cores
"""
import argparse
import base64
import json
import math
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from array import array

# ---- Scene generation ---------------------------------------------------------------------------


def png_bytes(side):
    """An RGB checker image, side x side, as PNG."""
    rows = bytearray()
    for y in range(side):
        rows.append(0)  # no filter
        for x in range(side):
            on = ((x // 32) + (y // 32)) % 2
            rows += bytes((200, 80, 40) if on else (40, 120, 200))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(
        b"IEND", b"")


class Buffer:
    """One binary buffer and the glTF views and accessors over it."""

    def __init__(self):
        self.data = bytearray()
        self.views = []
        self.accessors = []

    def add_view(self, payload, target=None):
        while len(self.data) % 4:
            self.data.append(0)
        view = {"buffer": 0, "byteOffset": len(self.data), "byteLength": len(payload)}
        if target:
            view["target"] = target
        self.data += payload
        self.views.append(view)
        return len(self.views) - 1

    def add_accessor(self, values, component, kind, count, target=None, bounds=None):
        view = self.add_view(values.tobytes(), target)
        accessor = {"bufferView": view, "componentType": component, "count": count, "type": kind}
        if bounds:
            accessor["min"], accessor["max"] = bounds
        self.accessors.append(accessor)
        return len(self.accessors) - 1


FLOAT, USHORT, UINT = 5126, 5123, 5125


def grid_mesh(buf, columns, rows, offset, skin_joints=None):
    """A grid of columns x rows quads in the XY plane with a gentle wave, normals, UVs and indices;
    with skin_joints (a function of x), JOINTS_0 and WEIGHTS_0 too."""
    stride = columns + 1
    positions, normals, uvs = array("f"), array("f"), array("f")
    joints, weights = array("H"), array("f")
    for y in range(rows + 1):
        for x in range(columns + 1):
            z = 0.2 * math.sin(0.15 * x + offset) * math.cos(0.11 * y)
            positions.extend((x * 0.1, y * 0.1, z))
            normals.extend((0.0, 0.0, 1.0))
            uvs.extend((x / columns, y / rows))
            if skin_joints:
                a, b, w = skin_joints(x / columns)
                joints.extend((a, b, 0, 0))
                weights.extend((w, 1.0 - w, 0.0, 0.0))
    count = stride * (rows + 1)
    indices = array("H" if count <= 65535 else "I")
    for y in range(rows):
        for x in range(columns):
            a = y * stride + x
            indices.extend((a, a + 1, a + stride + 1, a, a + stride + 1, a + stride))
    lo = [min(positions[i::3]) for i in range(3)]
    hi = [max(positions[i::3]) for i in range(3)]
    attributes = {
        "POSITION": buf.add_accessor(positions, FLOAT, "VEC3", count, 34962, (lo, hi)),
        "NORMAL": buf.add_accessor(normals, FLOAT, "VEC3", count, 34962),
        "TEXCOORD_0": buf.add_accessor(uvs, FLOAT, "VEC2", count, 34962),
    }
    if skin_joints:
        attributes["JOINTS_0"] = buf.add_accessor(joints, USHORT, "VEC4", count, 34962)
        attributes["WEIGHTS_0"] = buf.add_accessor(weights, FLOAT, "VEC4", count, 34962)
    index_type = USHORT if indices.typecode == "H" else UINT
    primitive = {"attributes": attributes,
                 "indices": buf.add_accessor(indices, index_type, "SCALAR", len(indices), 34963), "material": 0}
    return {"primitives": [primitive]}


def grid_document(meshes, columns, rows):
    buf = Buffer()
    doc = {"asset": {"version": "2.0", "generator": "kvdexp bench"}, "scene": 0, "meshes": [], "nodes": []}
    for m in range(meshes):
        doc["meshes"].append(grid_mesh(buf, columns, rows, offset=m * 0.7))
        doc["nodes"].append({"name": f"Grid{m:02d}", "mesh": m,
                             "translation": [(m % 4) * columns * 0.11, (m // 4) * rows * 0.11, 0]})
    doc["scenes"] = [{"nodes": list(range(meshes))}]
    return doc, buf


def skinned_document(bones=100, frames=60, meshes=4, columns=125, rows=100):
    """meshes grids of columns x rows quads (100,000 triangles in all) skinned to a chain of bones
    along X, every bone turning over the frames."""
    buf = Buffer()
    doc = {"asset": {"version": "2.0", "generator": "kvdexp bench"}, "scene": 0, "meshes": [], "nodes": []}
    width = columns * 0.1

    def joints_of(u):
        along = u * (bones - 1)
        a = min(int(along), bones - 2)
        return a, a + 1, 1.0 - (along - a)

    for m in range(meshes):
        doc["meshes"].append(grid_mesh(buf, columns, rows, offset=m * 0.7, skin_joints=joints_of))
    # The bone chain: bone 0 at the origin, each next one a step further along X.
    step = width / (bones - 1)
    first_bone = len(doc["nodes"])
    for b in range(bones):
        node = {"name": f"Bone{b:03d}", "translation": [0.0 if b == 0 else step, 0, 0]}
        if b + 1 < bones:
            node["children"] = [first_bone + b + 1]
        doc["nodes"].append(node)
    inverse = array("f")
    for b in range(bones):
        inverse.extend((1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -b * step, 0, 0, 1))
    ibm = buf.add_accessor(inverse, FLOAT, "MAT4", bones)
    doc["skins"] = [{"joints": list(range(first_bone, first_bone + bones)), "inverseBindMatrices": ibm,
                     "skeleton": first_bone}]
    mesh_nodes = []
    for m in range(meshes):
        mesh_nodes.append(len(doc["nodes"]))
        doc["nodes"].append({"name": f"Skinned{m}", "mesh": m, "skin": 0})
    times = array("f", (f / 30.0 for f in range(frames)))
    time_accessor = buf.add_accessor(times, FLOAT, "SCALAR", frames, None, ([0.0], [(frames - 1) / 30.0]))
    samplers, channels = [], []
    for b in range(bones):
        rotations = array("f")
        for f in range(frames):
            angle = 0.02 * math.sin(f / frames * 2 * math.pi + b * 0.1)
            rotations.extend((0.0, 0.0, math.sin(angle / 2), math.cos(angle / 2)))
        output = buf.add_accessor(rotations, FLOAT, "VEC4", frames)
        samplers.append({"input": time_accessor, "output": output, "interpolation": "LINEAR"})
        channels.append({"sampler": b, "target": {"node": first_bone + b, "path": "rotation"}})
    doc["animations"] = [{"name": "Wave", "samplers": samplers, "channels": channels}]
    doc["scenes"] = [{"nodes": [first_bone] + mesh_nodes}]
    return doc, buf


def finish_document(doc, buf):
    doc["bufferViews"] = buf.views
    doc["accessors"] = buf.accessors
    doc["materials"] = [{"name": "Checker", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}]
    doc["textures"] = [{"source": 0}]


def write_gltf_base64(path, doc, buf, image):
    doc = dict(doc)
    finish_document(doc, buf)
    doc["buffers"] = [{"byteLength": len(buf.data),
                       "uri": "data:application/octet-stream;base64," + base64.b64encode(buf.data).decode()}]
    doc["images"] = [{"uri": "data:image/png;base64," + base64.b64encode(image).decode()}]
    with open(path, "w") as out:
        json.dump(doc, out)


def write_gltf_bin(path, doc, buf, image):
    doc = dict(doc)
    finish_document(doc, buf)
    stem = os.path.splitext(os.path.basename(path))[0]
    with open(os.path.join(os.path.dirname(path), stem + ".bin"), "wb") as out:
        out.write(buf.data)
    with open(os.path.join(os.path.dirname(path), stem + ".png"), "wb") as out:
        out.write(image)
    doc["buffers"] = [{"byteLength": len(buf.data), "uri": stem + ".bin"}]
    doc["images"] = [{"uri": stem + ".png"}]
    with open(path, "w") as out:
        json.dump(doc, out)


def write_glb(path, doc, buf, image):
    doc = dict(doc)
    image_view = buf.add_view(image)
    finish_document(doc, buf)
    doc["images"] = [{"bufferView": image_view, "mimeType": "image/png"}]
    while len(buf.data) % 4:
        buf.data.append(0)
    doc["buffers"] = [{"byteLength": len(buf.data)}]
    text = json.dumps(doc).encode()
    text += b" " * (-len(text) % 4)
    total = 12 + 8 + len(text) + 8 + len(buf.data)
    with open(path, "wb") as out:
        out.write(struct.pack("<III", 0x46546C67, 2, total))
        out.write(struct.pack("<II", len(text), 0x4E4F534A) + text)
        out.write(struct.pack("<II", len(buf.data), 0x004E4942))
        out.write(buf.data)


def generate(folder):
    image = png_bytes(512)
    scenes = {}
    writers = [("gltf-base64", "grids_base64.gltf", write_gltf_base64), ("glb", "grids.glb", write_glb),
               ("gltf-bin", "grids_bin.gltf", write_gltf_bin)]
    for name, file, writer in writers:
        doc, buf = grid_document(16, 180, 180)
        writer(os.path.join(folder, file), doc, buf, image)
        scenes[name] = os.path.join(folder, file)
    doc, buf = grid_document(64, 180, 180)
    write_glb(os.path.join(folder, "grids_x4.glb"), doc, buf, image)
    scenes["glb-x4"] = os.path.join(folder, "grids_x4.glb")
    doc, buf = skinned_document()
    write_glb(os.path.join(folder, "skinned.glb"), doc, buf, image)
    scenes["skinned"] = os.path.join(folder, "skinned.glb")
    return scenes


# ---- Measurement --------------------------------------------------------------------------------


def measure(command, folder):
    """Wall time in seconds and peak resident memory in MiB of one run of command in folder."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    errors = child.stderr.read().decode(errors="replace")
    if child.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({child.returncode}):\n{errors}")
    return wall, usage.ru_maxrss / 1024.0


def kvdexp_command(kvdexp, scene, name, reader):
    command = [kvdexp, "export", scene, "out.kvd"]
    if name == "skinned":
        command += ["--animations", "--from", "0", "--to", "59", "--sample-vertex", "--bones", "--skin"]
    else:
        command += ["--no-animations", "--sample-matrix"]
    if reader:
        command += ["--reader", reader]
    return command


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--kvdexp", default=os.path.join(here, "..", "build", "kvdexp"))
    parser.add_argument("--gltfpack", default="gltfpack")
    parser.add_argument("--pairs", type=int, default=9, help="runs of each program per scene")
    parser.add_argument("--scenes", default="gltf-base64,glb,gltf-bin,skinned,glb-x4")
    parser.add_argument("--readers", default="default,assimp", help="kvdexp's glTF readers to run")
    parser.add_argument("--folder", help="where the scenes go (default: a temporary folder)")
    parser.add_argument("--generate-only", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.generate_only:
        print(json.dumps(generate(args.folder)))
        return
    kvdexp = os.path.abspath(args.kvdexp)

    folder = args.folder or tempfile.mkdtemp(prefix="kvdexp-bench-")
    os.makedirs(folder, exist_ok=True)
    print(f"scenes in {folder}; cores available: {len(os.sched_getaffinity(0))}", flush=True)
    # A process of its own makes the scenes: a child's peak memory counts from the memory of the
    # process it was started from, so this one stays small.
    scenes = json.loads(subprocess.run([sys.executable, os.path.abspath(__file__), "--generate-only", "--folder",
                                        folder], check=True, stdout=subprocess.PIPE).stdout)
    wanted = args.scenes.split(",")
    readers = [None if r == "default" else r for r in args.readers.split(",")]

    results = {}
    for name in wanted:
        scene = scenes[name]
        for reader in readers:
            label = f"{name} ({reader or 'default'} reader)"
            rows = []
            for pair in range(args.pairs):
                k = measure(kvdexp_command(kvdexp, scene, name, reader), os.path.join(folder, "run-kvdexp"))
                g = measure([args.gltfpack, "-i", scene, "-o", "out.glb"], os.path.join(folder, "run-gltfpack"))
                rows.append((k, g))
                print(f"{label:34} pair {pair + 1}: kvdexp {k[0]:6.3f} s {k[1]:7.1f} MiB   gltfpack {g[0]:6.3f} s "
                      f"{g[1]:7.1f} MiB   ratio {k[0] / g[0]:5.2f}", flush=True)
            med = lambda i, j: statistics.median(r[i][j] for r in rows)
            results[label] = (med(0, 0), med(0, 1), med(1, 0), med(1, 1))

    print("\nmedians of", args.pairs, "pairs")
    print(f"{'scene':34} {'kvdexp':>18} {'gltfpack':>18} {'time ratio':>10} {'memory ratio':>12}")
    for label, (kt, km, gt, gm) in results.items():
        print(f"{label:34} {kt:6.3f} s {km:6.1f} MiB {gt:6.3f} s {gm:6.1f} MiB {kt / gt:10.2f} {km / gm:12.2f}")
    for reader in readers:
        base = results.get(f"glb ({reader or 'default'} reader)")
        four = results.get(f"glb-x4 ({reader or 'default'} reader)")
        if base and four:
            print(f"four times the triangles ({reader or 'default'} reader): {four[0] / base[0]:.2f} times as long")
    if not args.folder:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
