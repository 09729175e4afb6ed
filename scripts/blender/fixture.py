# What the Blender scene scripts share: an empty 24 fps scene, materials and images, the writing
# of the scene with Blender's own FBX and glTF exporters, and the dump of Blender's own evaluation
# (world-space vertices of every mesh, frame by frame) that the tests compare the exports with.
#
# Run by the scene scripts inside Blender: blender -b --factory-startup --python SCENE.py -- OUTDIR
import json
import os
import sys

import bpy

FPS = 24


def out_dir():
    args = sys.argv[sys.argv.index('--') + 1:] if '--' in sys.argv else []
    folder = args[0] if args else os.path.join(os.path.dirname(__file__), '..', '..', 'tests', 'data', 'blender')
    folder = os.path.abspath(folder)
    os.makedirs(folder, exist_ok=True)
    return folder


def empty_scene():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.fps = FPS
    scene.render.fps_base = 1.0
    scene.frame_start = 1
    scene.frame_end = 1
    return scene


def link(obj):
    bpy.context.scene.collection.objects.link(obj)
    return obj


def mesh_object(name, bm):
    """A mesh object made from a bmesh, linked into the scene."""
    me = bpy.data.meshes.new(name)
    bm.to_mesh(me)
    bm.free()
    return link(bpy.data.objects.new(name, me))


def save_image(name, width, height, folder, pixel):
    """An image of width x height saved as NAME.png into folder; pixel(x, y) gives (r, g, b) in 0..1."""
    image = bpy.data.images.new(name, width, height)
    values = []
    for y in range(height):
        for x in range(width):
            r, g, b = pixel(x, y)
            values += [r, g, b, 1.0]
    image.pixels = values
    image.filepath_raw = os.path.join(folder, name + '.png')
    image.file_format = 'PNG'
    image.save()
    return image


def material(name, image=None, color=(0.8, 0.8, 0.8)):
    """A Principled material, its base colour from the image where one is given."""
    mat = bpy.data.materials.new(name)
    mat.use_nodes = True
    bsdf = mat.node_tree.nodes['Principled BSDF']
    bsdf.inputs['Base Color'].default_value = (*color, 1.0)
    if image is not None:
        tex = mat.node_tree.nodes.new('ShaderNodeTexImage')
        tex.image = image
        mat.node_tree.links.new(tex.outputs['Color'], bsdf.inputs['Base Color'])
    return mat


def write_fbx(path, **changed):
    """Blender's FBX exporter; every option not in changed keeps its default."""
    bpy.ops.export_scene.fbx(filepath=path, **changed)


def write_glb(path, **changed):
    """Blender's glTF exporter, binary; every option not in changed keeps its default."""
    bpy.ops.export_scene.gltf(filepath=path, export_format='GLB', **changed)


def evaluated_vertices(obj, depsgraph):
    ev = obj.evaluated_get(depsgraph)
    me = ev.to_mesh()
    world = ev.matrix_world
    flat = []
    for v in me.vertices:
        p = world @ v.co
        flat += [round(p.x, 6), round(p.y, 6), round(p.z, 6)]
    colors = None
    layer = me.color_attributes.active_color if me.color_attributes else None
    if layer is not None:
        # The colours as painted (sRGB bytes), one a vertex: the first corner's where the layer
        # holds corners.
        per_vertex = [None] * len(me.vertices)
        if layer.domain == 'CORNER':
            for loop in me.loops:
                if per_vertex[loop.vertex_index] is None:
                    per_vertex[loop.vertex_index] = layer.data[loop.index].color_srgb
        else:
            per_vertex = [d.color_srgb for d in layer.data]
        colors = []
        for c in per_vertex:
            colors += [round(c[0] * 255), round(c[1] * 255), round(c[2] * 255)]
    ev.to_mesh_clear()
    return flat, colors


def dump(path, takes, meshes):
    """Blender's evaluation of takes, each (name, frames, prepare), prepare() setting the scene up
    for the take; meshes are the objects to dump. Positions are world space, Blender's axes."""
    scene = bpy.context.scene
    out = {'fps': FPS, 'takes': []}
    for name, frames, prepare in takes:
        prepare()
        take = {'name': name, 'frames': list(frames), 'meshes': {}}
        for f in frames:
            scene.frame_set(f)
            depsgraph = bpy.context.evaluated_depsgraph_get()
            for obj in meshes:
                flat, colors = evaluated_vertices(obj, depsgraph)
                entry = take['meshes'].setdefault(obj.name, {'positions': []})
                entry['positions'].append(flat)
                if colors is not None and 'colors' not in entry:
                    entry['colors'] = colors
        out['takes'].append(take)
    with open(path, 'w') as f:
        json.dump(out, f, separators=(',', ':'))
        f.write('\n')
