#!/usr/bin/env python3
"""kvdexp side by side with gltfpack and with the machine's own limits: wall time and peak memory,
round after round, with their ratios.

Generates the scenes (16 grids of 180 x 180 quads with one texture as a .gltf with base64 buffers,
a .glb and a .gltf with an external .bin; a skinned, animated scene of 100,000 triangles, 100 bones
and 60 frames; the .glb with four times the triangles for the scaling check; and the 518,400
quads of the grids as a binary FBX 7400 file with zlib-compressed arrays), then runs, once each in
every round:

    kvdexp export SCENE out.kvd --no-animations --sample-matrix      (the skinned scene: --animations
                                                                     --sample-vertex --bones --skin)
    kvdexp_write_limit SCENE... -- FILES...   the same bytes kvdexp wrote, written again with fsync,
                                              rename and folder fsync (and the input touched)
    kvdexp export ... --threads N             for N in --threads (1,2,4,all)
    gltfpack -i SCENE -o out.glb              (the FBX scene: kvdexp_assimp_read SCENE, Assimp's
                                              ReadFile alone)

each program in a folder of its own, and prints every round and the medians (ratios are medians of
the rounds' ratios). Peak memory is the largest resident set of the program's processes (wait4):
kvdexp's export runs in a process of its own, which ends after the command once the files are
written, and is waited for here outside the time (this process adopts it). The two small
programs are built with the benchmarks, beside kvdexp. Pin the cores with taskset:

    bench/vs_gltfpack.py --kvdexp build-release/kvdexp --pairs 9
    taskset -c 0-3 bench/vs_gltfpack.py --kvdexp build-release/kvdexp --pairs 9    # four cores
"""
import argparse
import base64
import ctypes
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
    # The FBX scene: the same 518,400 quads as the glTF grids, read through Assimp.
    with open(os.path.join(folder, "checker.png"), "wb") as out:
        out.write(image)
    write_fbx(os.path.join(folder, "quads.fbx"), 16, 180, 180, "checker.png")
    scenes["fbx"] = os.path.join(folder, "quads.fbx")
    return scenes


# ---- Binary FBX 7400 ------------------------------------------------------------------------------


class FbxNode:
    """One node of a binary FBX file: a name, typed properties and nested nodes."""

    def __init__(self, name, *properties, children=None):
        self.name = name.encode()
        self.properties = b"".join(properties)
        self.count = len(properties)
        self.children = children

    def encode(self, offset):
        """The node's bytes when it begins at offset: version 7400 counts in 32 bits and ends a
        nested list with a record of 13 zero bytes."""
        head = 13 + len(self.name)
        body = bytearray(self.properties)
        if self.children is not None:
            at = offset + head + len(body)
            for child in self.children:
                encoded = child.encode(at)
                body += encoded
                at += len(encoded)
            body += b"\0" * 13
        end = offset + head + len(body)
        return struct.pack("<IIIB", end, self.count, len(self.properties), len(self.name)) + self.name + bytes(body)


def fbx_int(v):
    return b"I" + struct.pack("<i", v)


def fbx_long(v):
    return b"L" + struct.pack("<q", v)


def fbx_double(v):
    return b"D" + struct.pack("<d", v)


def fbx_string(text):
    data = text.encode() if isinstance(text, str) else text
    return b"S" + struct.pack("<I", len(data)) + data


def fbx_array(code, values):
    """An array property, zlib-compressed as FBX writers store large arrays."""
    raw = values.tobytes()
    packed = zlib.compress(raw, 1)
    return code + struct.pack("<III", len(values), 1, len(packed)) + packed


def fbx_p(name, kind, label, flags, *values):
    props = [fbx_string(name), fbx_string(kind), fbx_string(label), fbx_string(flags)]
    for v in values:
        props.append(fbx_int(v) if isinstance(v, int) else fbx_double(v) if isinstance(v, float) else fbx_string(v))
    return FbxNode("P", *props)


def fbx_grid(columns, rows, offset):
    """A grid of quads like grid_mesh's, in FBX's arrays as modelling tools write them: places,
    polygon corners (the last of each polygon stored as -index - 1), a normal per corner, and
    texture coordinates by vertex with an index per corner."""
    stride = columns + 1
    places, normals, uvs = array("d"), array("d"), array("d")
    for y in range(rows + 1):
        for x in range(columns + 1):
            places.extend((x * 0.1, y * 0.1, 0.2 * math.sin(0.15 * x + offset) * math.cos(0.11 * y)))
            normals.extend((0.0, 0.0, 1.0))
            uvs.extend((x / columns, y / rows))
    corners, uv_index = array("i"), array("i")
    for y in range(rows):
        for x in range(columns):
            a = y * stride + x
            corners.extend((a, a + 1, a + stride + 1, -(a + stride) - 1))
            uv_index.extend((a, a + 1, a + stride + 1, a + stride))
    corner_normals = array("d", (0.0, 0.0, 1.0)) * len(corners)
    return places, corners, corner_normals, uvs, uv_index


def write_fbx(path, meshes, columns, rows, texture):
    """A binary FBX 7400 file of meshes grids of columns x rows quads, each a model of its own with
    one textured material, arrays zlib-compressed."""
    def layer_element(kind, name, reference, arrays):
        return FbxNode(kind, fbx_int(0), children=[FbxNode("Version", fbx_int(101)), FbxNode("Name", fbx_string(name)),
                                                  FbxNode("MappingInformationType", fbx_string("ByPolygonVertex")),
                                                  FbxNode("ReferenceInformationType", fbx_string(reference))] + arrays)

    objects, connections = [], []
    material_id, texture_id = 900000, 900001
    for m in range(meshes):
        places, corners, normals, uvs, uv_index = fbx_grid(columns, rows, m * 0.7)
        geometry_id, model_id = 1000 + 2 * m, 1001 + 2 * m
        layer = FbxNode("Layer", fbx_int(0), children=[
            FbxNode("Version", fbx_int(100)),
            FbxNode("LayerElement", children=[FbxNode("Type", fbx_string("LayerElementNormal")),
                                              FbxNode("TypedIndex", fbx_int(0))]),
            FbxNode("LayerElement", children=[FbxNode("Type", fbx_string("LayerElementUV")),
                                              FbxNode("TypedIndex", fbx_int(0))]),
            FbxNode("LayerElement", children=[FbxNode("Type", fbx_string("LayerElementMaterial")),
                                              FbxNode("TypedIndex", fbx_int(0))])])
        objects.append(FbxNode("Geometry", fbx_long(geometry_id), fbx_string(f"Grid{m:02d}\0\1Geometry"),
                               fbx_string("Mesh"), children=[
            FbxNode("Vertices", fbx_array(b"d", places)),
            FbxNode("PolygonVertexIndex", fbx_array(b"i", corners)),
            FbxNode("GeometryVersion", fbx_int(124)),
            layer_element("LayerElementNormal", "", "Direct", [FbxNode("Normals", fbx_array(b"d", normals))]),
            layer_element("LayerElementUV", "map1", "IndexToDirect", [FbxNode("UV", fbx_array(b"d", uvs)),
                                                                      FbxNode("UVIndex", fbx_array(b"i", uv_index))]),
            FbxNode("LayerElementMaterial", fbx_int(0), children=[
                FbxNode("Version", fbx_int(101)), FbxNode("Name", fbx_string("")),
                FbxNode("MappingInformationType", fbx_string("AllSame")),
                FbxNode("ReferenceInformationType", fbx_string("IndexToDirect")),
                FbxNode("Materials", fbx_array(b"i", array("i", [0])))]),
            layer]))
        objects.append(FbxNode("Model", fbx_long(model_id), fbx_string(f"Grid{m:02d}\0\1Model"), fbx_string("Mesh"),
                               children=[FbxNode("Version", fbx_int(232)), FbxNode("Properties70", children=[
                                   fbx_p("Lcl Translation", "Lcl Translation", "", "A", (m % 4) * columns * 0.11,
                                         (m // 4) * rows * 0.11, 0.0)])]))
        connections += [FbxNode("C", fbx_string("OO"), fbx_long(geometry_id), fbx_long(model_id)),
                        FbxNode("C", fbx_string("OO"), fbx_long(model_id), fbx_long(0)),
                        FbxNode("C", fbx_string("OO"), fbx_long(material_id), fbx_long(model_id))]
    objects.append(FbxNode("Material", fbx_long(material_id), fbx_string("Checker\0\1Material"), fbx_string(""),
                           children=[FbxNode("Version", fbx_int(102)), FbxNode("ShadingModel", fbx_string("phong")),
                                     FbxNode("Properties70", children=[
                                         fbx_p("DiffuseColor", "Color", "", "A", 0.8, 0.8, 0.8)])]))
    objects.append(FbxNode("Texture", fbx_long(texture_id), fbx_string("Checker\0\1Texture"), fbx_string(""),
                           children=[FbxNode("Type", fbx_string("TextureVideoClip")), FbxNode("Version", fbx_int(202)),
                                     FbxNode("TextureName", fbx_string("Checker\0\1Texture")),
                                     FbxNode("FileName", fbx_string(texture)),
                                     FbxNode("RelativeFilename", fbx_string(texture))]))
    connections.append(FbxNode("C", fbx_string("OP"), fbx_long(texture_id), fbx_long(material_id),
                               fbx_string("DiffuseColor")))
    top = [
        FbxNode("FBXHeaderExtension", children=[FbxNode("FBXHeaderVersion", fbx_int(1003)),
                                                FbxNode("FBXVersion", fbx_int(7400)),
                                                FbxNode("Creator", fbx_string("kvdexp bench"))]),
        FbxNode("GlobalSettings", children=[FbxNode("Version", fbx_int(1000)), FbxNode("Properties70", children=[
            fbx_p("UpAxis", "int", "Integer", "", 1), fbx_p("UpAxisSign", "int", "Integer", "", 1),
            fbx_p("FrontAxis", "int", "Integer", "", 2), fbx_p("FrontAxisSign", "int", "Integer", "", 1),
            fbx_p("CoordAxis", "int", "Integer", "", 0), fbx_p("CoordAxisSign", "int", "Integer", "", 1),
            fbx_p("UnitScaleFactor", "double", "Number", "", 1.0), fbx_p("TimeMode", "enum", "", "", 6)])]),
        FbxNode("Objects", children=objects),
        FbxNode("Connections", children=connections),
    ]
    data = bytearray(b"Kaydara FBX Binary  \0\x1a\0" + struct.pack("<I", 7400))
    for node in top:
        data += node.encode(len(data))
    data += b"\0" * 13
    with open(path, "wb") as out:
        out.write(data)


# ---- Measurement --------------------------------------------------------------------------------


def adopt_orphans():
    """Makes this process the reaper of the processes its children leave behind, so that run can
    wait for them and count their memory."""
    PR_SET_CHILD_SUBREAPER = 36
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("cannot adopt the processes the programs leave behind (prctl)")


def run(command, folder, fresh=True):
    """Wall time in seconds, peak resident memory in MiB and standard output of one run of command
    in folder, emptied first unless fresh is False. The time ends with the command's process; the
    memory is the largest of that process and of those it started (from wait4), those that end
    after it too, which are waited for before the next run."""
    if fresh:
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    out_path = os.path.join(folder, ".bench-stdout")
    with open(out_path, "w+b") as out:
        start = time.perf_counter()
        child = subprocess.Popen(command, cwd=folder, stdout=out, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        peak = usage.ru_maxrss
        while True:
            try:
                _, _, left = os.wait4(-1, 0)
            except ChildProcessError:
                break
            peak = max(peak, left.ru_maxrss)
        errors = child.stderr.read().decode(errors="replace")
        child.stderr.close()
        out.seek(0)
        text = out.read().decode(errors="replace")
    os.unlink(out_path)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"{' '.join(command)} failed ({code}):\n{errors}")
    return wall, peak / 1024.0, text


def kvdexp_command(kvdexp, scene, name, reader, threads=None):
    command = [kvdexp, "export", scene, "out.kvd"]
    if name == "skinned":
        command += ["--animations", "--from", "0", "--to", "59", "--sample-vertex", "--bones", "--skin"]
    else:
        command += ["--no-animations", "--sample-matrix"]
    if reader:
        command += ["--reader", reader]
    if threads:
        command += ["--threads", str(threads)]
    return command


def scene_inputs(scene):
    """The files a scene is read from: the scene and, for a .gltf, the buffers and images beside it."""
    inputs = [scene]
    if scene.endswith(".gltf") or scene.endswith(".fbx"):
        stem = os.path.splitext(scene)[0]
        inputs += [p for p in (stem + ".bin", stem + ".png", os.path.join(os.path.dirname(scene), "checker.png"))
                   if os.path.exists(p)]
    return inputs


def value_of(text, key):
    words = text.split()
    return float(words[words.index(key) + 1])


def load_text():
    one, five, fifteen = os.getloadavg()
    return f"load average {one:.1f} {five:.1f} {fifteen:.1f} on {os.cpu_count()} CPUs"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--kvdexp", default=os.path.join(here, "..", "build", "kvdexp"))
    parser.add_argument("--gltfpack", default="gltfpack")
    parser.add_argument("--pairs", type=int, default=9, help="rounds: each program once per scene in each")
    parser.add_argument("--scenes", default="gltf-base64,glb,gltf-bin,skinned,glb-x4,fbx")
    parser.add_argument("--readers", default="default,assimp", help="kvdexp's glTF readers to run")
    parser.add_argument("--threads", default="1,2,4,all",
                        help="thread counts kvdexp also runs with besides its default (all: the cores available)")
    parser.add_argument("--folder", help="where the scenes go (default: a temporary folder)")
    parser.add_argument("--generate-only", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.generate_only:
        print(json.dumps(generate(args.folder)))
        return
    adopt_orphans()
    kvdexp = os.path.abspath(args.kvdexp)
    tools = os.path.dirname(kvdexp)
    write_limit = os.path.join(tools, "kvdexp_write_limit")
    assimp_read = os.path.join(tools, "kvdexp_assimp_read")
    for tool in (write_limit, assimp_read):
        if not os.access(tool, os.X_OK):
            sys.exit(f"{tool} is missing: build the benchmarks (KVDEXP_BENCH) beside {kvdexp}")
    cores = len(os.sched_getaffinity(0))
    thread_counts = []
    for t in args.threads.split(","):
        if t:
            count = cores if t == "all" else int(t)
            if count not in thread_counts:
                thread_counts.append(count)

    folder = args.folder or tempfile.mkdtemp(prefix="kvdexp-bench-")
    os.makedirs(folder, exist_ok=True)
    print(f"scenes in {folder}; cores available: {cores}; {load_text()}", flush=True)
    # A process of its own makes the scenes: a child's peak memory counts from the memory of the
    # process it was started from, so this one stays small.
    scenes = json.loads(subprocess.run([sys.executable, os.path.abspath(__file__), "--generate-only", "--folder",
                                        folder], check=True, stdout=subprocess.PIPE).stdout)
    wanted = args.scenes.split(",")
    readers = [None if r == "default" else r for r in args.readers.split(",")]
    kvdexp_folder = os.path.join(folder, "run-kvdexp")

    results = {}
    for name in wanted:
        scene = scenes[name]
        gltf = name != "fbx"
        for reader in readers if gltf else [None]:
            label = f"{name} ({reader or 'default'} reader)" if gltf else f"{name} (Assimp)"
            rows = []
            for pair in range(args.pairs):
                row = {}
                k = run(kvdexp_command(kvdexp, scene, name, reader), kvdexp_folder)
                row["kvdexp"] = k[:2]
                # The same bytes again, written as the exporter writes them, in the same folder.
                written = sorted(os.path.join(kvdexp_folder, f) for f in os.listdir(kvdexp_folder)
                                 if not f.startswith("."))
                limit = run([write_limit] + scene_inputs(scene) + ["--"] + written, kvdexp_folder, fresh=False)[2]
                row["touch"] = value_of(limit, "touch_ms") / 1000
                row["write"] = value_of(limit, "write_ms") / 1000
                row["bytes"] = sum(os.path.getsize(f) for f in written)
                for threads in thread_counts:
                    row[f"t{threads}"] = run(kvdexp_command(kvdexp, scene, name, reader, threads), kvdexp_folder)[:2]
                if gltf:
                    row["gltfpack"] = run([args.gltfpack, "-i", scene, "-o", "out.glb"],
                                          os.path.join(folder, "run-gltfpack"))[:2]
                else:
                    read = run([assimp_read, scene], os.path.join(folder, "run-assimp"))
                    row["readfile"] = (value_of(read[2], "read_ms") / 1000, read[1])
                rows.append(row)
                other = row["gltfpack"] if gltf else row["readfile"]
                other_name = "gltfpack" if gltf else "ReadFile"
                threads_text = " ".join(f"t{t} {row[f't{t}'][0]:6.3f}" for t in thread_counts)
                print(f"{label:30} {pair + 1}: kvdexp {k[0]:6.3f} s {k[1]:6.1f} MiB  {other_name} {other[0]:6.3f} s "
                      f"{other[1]:6.1f} MiB  ratio {k[0] / other[0]:5.2f}  write limit {row['write']:6.3f} s  "
                      f"{threads_text}", flush=True)
            results[label] = (gltf, rows)

    median = statistics.median
    print(f"\nmedians of {args.pairs} rounds; {load_text()}")
    header = (f"{'scene':30} {'kvdexp':>8} {'MiB':>6} {'other':>8} {'MiB':>6} {'time ratio':>10} {'mem ratio':>9} "
              f"{'write limit':>11} {'x limit':>7} " + " ".join(f"{'t' + str(t):>6}" for t in thread_counts))
    print(header)
    for label, (gltf, rows) in results.items():
        other = "gltfpack" if gltf else "readfile"
        kt = median(r["kvdexp"][0] for r in rows)
        km = median(r["kvdexp"][1] for r in rows)
        ot = median(r[other][0] for r in rows)
        om = median(r[other][1] for r in rows)
        time_ratio = median(r["kvdexp"][0] / r[other][0] for r in rows)
        memory_ratio = median(r["kvdexp"][1] / r[other][1] for r in rows)
        write = median(r["write"] for r in rows)
        over_limit = median(r["kvdexp"][0] / r["write"] for r in rows)
        threads_text = " ".join(f"{median(r[f't{t}'][0] for r in rows):6.3f}" for t in thread_counts)
        print(f"{label:30} {kt:8.3f} {km:6.1f} {ot:8.3f} {om:6.1f} {time_ratio:10.2f} {memory_ratio:9.2f} "
              f"{write:11.3f} {over_limit:7.2f} {threads_text}")
    print("other: gltfpack for the glTF scenes, Assimp's ReadFile alone for the FBX scene; x limit: kvdexp's time "
          "over the time the same bytes take to write (fsync, rename, folder fsync)")
    for reader in readers:
        base = results.get(f"glb ({reader or 'default'} reader)")
        four = results.get(f"glb-x4 ({reader or 'default'} reader)")
        if base and four:
            ratio = median(r["kvdexp"][0] for r in four[1]) / median(r["kvdexp"][0] for r in base[1])
            print(f"four times the triangles ({reader or 'default'} reader): {ratio:.2f} times as long")
    if not args.folder:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
