# The prop scene: twelve props, each modelled as its right half and finished by a Mirror and a
# Subdivision modifier, painted with byte vertex colours; a sun, a point light and a camera. No
# animation. Writes props.fbx, props.glb, props.json (Blender's evaluated vertices and painted
# colours) and wood.png into the output folder.
#
#   blender -b --factory-startup --python scripts/blender/props.py -- tests/data/blender
import math
import os
import sys

import bmesh
import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixture  # noqa: E402

folder = fixture.out_dir()
scene = fixture.empty_scene()

wood = fixture.save_image('wood', 64, 64, folder,
                          lambda x, y: (0.45 + 0.2 * ((x // 8 + y // 8) % 2), 0.3, 0.15))
paint = fixture.material('Paint')
timber = fixture.material('Wood', wood)


def box(w, d):
    return [(0, -d), (w, -d), (w, d), (0, d)]


def half_circle(r, n=6):
    return [(r * math.cos(a), r * math.sin(a))
            for a in (-math.pi / 2 + math.pi * i / n for i in range(n + 1))]


def rock(r):
    return [(0, -r), (0.8 * r, -0.7 * r), (1.1 * r, 0.1 * r), (0.6 * r, 0.8 * r), (0, 1.05 * r)]


def half_prism(profile, height, widths):
    """The right half (x >= 0) of a solid: the profile, an open line from x = 0 back to x = 0,
    at len(widths) levels up to height, each scaled by its width; closed at both ends."""
    bm = bmesh.new()
    rings = []
    for k, width in enumerate(widths):
        z = height * k / (len(widths) - 1)
        rings.append([bm.verts.new((x * width, y * width, z)) for x, y in profile])
    for lower, upper in zip(rings, rings[1:]):
        for i in range(len(profile) - 1):
            bm.faces.new((lower[i], lower[i + 1], upper[i + 1], upper[i]))
    bm.faces.new(list(reversed(rings[0])))
    bm.faces.new(rings[-1])
    return bm


def half_ground(size, step):
    bm = bmesh.new()
    n, m = int(size / step), int(2 * size / step)
    grid = [[bm.verts.new((i * step, -size + j * step, 0)) for j in range(m + 1)] for i in range(n + 1)]
    for i in range(n):
        for j in range(m):
            bm.faces.new((grid[i][j], grid[i + 1][j], grid[i + 1][j + 1], grid[i][j + 1]))
    return bm


# name, half mesh, material, base colour (bytes), location, turn about Z (degrees), scale
PROPS = [
    ('Post', half_prism(box(0.1, 0.1), 2.0, [1, 1, 1, 1]), paint, (255, 0, 89), (0, 0, 0), 0, 1),
    ('Crate', half_prism(box(0.4, 0.4), 0.8, [1, 1, 1]), timber, (200, 160, 90), (1.5, 0, 0), 15, 1),
    ('Barrel', half_prism(half_circle(0.35), 0.9, [0.85, 1, 1.05, 1, 0.85]), timber, (120, 70, 30),
     (-1.5, 0.5, 0), 0, 1),
    ('Cone', half_prism(half_circle(0.3), 0.6, [1, 0.6, 0.25, 0.05]), paint, (255, 120, 0), (0, 1.5, 0), 0, 1),
    ('Table', half_prism(box(0.6, 0.4), 0.05, [1, 1]), timber, (180, 140, 100), (2, 2, 0.75), 40, 1),
    ('Bench', half_prism(box(0.8, 0.2), 0.4, [1, 1, 1]), timber, (150, 110, 70), (-2, -2, 0), -30, 1),
    ('Lamp', half_prism(half_circle(0.05, 4), 2.5, [1.4, 1, 1, 1, 1.2]), paint, (40, 40, 50), (2.5, -1, 0), 0, 1),
    ('Rock', half_prism(rock(0.5), 0.5, [1, 0.9, 0.5]), paint, (110, 110, 105), (-2.5, 1.5, 0), 70, 1.3),
    ('Sign', half_prism(box(0.4, 0.02), 0.6, [1, 1]), paint, (20, 90, 200), (0.5, -2, 1.2), 10, 1),
    ('Stool', half_prism(half_circle(0.2, 4), 0.45, [0.8, 1, 1]), paint, (0, 160, 60), (1, 2.5, 0), 0, 1),
    ('Fence', half_prism(box(1.0, 0.03), 0.9, [1, 1, 1, 1]), timber, (230, 230, 210), (0, -3, 0), 0, 0.8),
    ('Ground', half_ground(3.0, 1.0), paint, (90, 140, 40), (0, 0, -0.01), 0, 1),
]


def paint_vertices(me, base, height):
    """Byte colours, one a vertex: the base colour, darker towards the bottom, and for the ground a
    sweep across it so that every channel ranges widely. Painted on the vertices rather than the
    face corners: Blender 3.4's glTF exporter takes corner colours by vertex number, so the corners'
    would reach the file muddled."""
    layer = me.color_attributes.new('Col', 'BYTE_COLOR', 'POINT')
    for vertex in me.vertices:
        co = vertex.co
        if height > 0:
            t = 0.55 + 0.45 * co.z / height
            rgb = [c * t for c in base] if base != (255, 0, 89) else list(base)
        else:
            rgb = [255 * (co.x + 3) / 6, base[1], 255 * (co.y + 3) / 6]
        layer.data[vertex.index].color_srgb = (*[round(c) / 255 for c in rgb], 1.0)


def planar_uvs(me):
    uv = me.uv_layers.new(name='UVMap')
    for loop in me.loops:
        co = me.vertices[loop.vertex_index].co
        uv.data[loop.index].uv = (co.x + 0.5 * (co.y + 1), co.z + 0.25 * co.y)


for name, bm, mat, base, location, turn, scale in PROPS:
    heights = [v.co.z for v in bm.verts]
    obj = fixture.mesh_object(name, bm)
    me = obj.data
    me.polygons.foreach_set('use_smooth', [True] * len(me.polygons))
    planar_uvs(me)
    paint_vertices(me, base, max(heights))
    me.materials.append(mat)
    obj.location = location
    obj.rotation_euler = (0, 0, math.radians(turn))
    obj.scale = (scale, scale, scale)
    mirror = obj.modifiers.new('Mirror', 'MIRROR')
    mirror.use_clip = True
    subdivision = obj.modifiers.new('Subdivision', 'SUBSURF')
    subdivision.levels = 1
    subdivision.render_levels = 1
    # Texture coordinates interpolated linearly: smoothed, Blender works a shared vertex's out face
    # by face and lands a float's last bit apart, which the exporters write as they find it, so that
    # the files would disagree on which vertices are identical.
    subdivision.uv_smooth = 'NONE'

sun = fixture.link(bpy.data.objects.new('Sun', bpy.data.lights.new('Sun', 'SUN')))
sun.location = (4, -4, 6)
sun.rotation_euler = (math.radians(40), 0, math.radians(45))
point = fixture.link(bpy.data.objects.new('Lamp Light', bpy.data.lights.new('Lamp Light', 'POINT')))
point.data.color = (1.0, 0.8, 0.5)
point.location = (2.5, -1, 2.6)
camera = fixture.link(bpy.data.objects.new('Camera', bpy.data.cameras.new('Camera')))
camera.location = (7, -7, 5)
camera.rotation_euler = (math.radians(63), 0, math.radians(45))

# FBX: every option at its default. glTF: "Apply Modifiers", off by default, is on, so that the
# file holds the props as Blender shows them rather than their unmirrored, unsubdivided halves;
# "Punctual Lights" and "Cameras", off by default, are on, so that the file holds the scene's
# lights and camera as the FBX does.
fixture.write_fbx(os.path.join(folder, 'props.fbx'))
fixture.write_glb(os.path.join(folder, 'props.glb'), export_apply=True, export_lights=True, export_cameras=True)

meshes = [obj for obj in scene.objects if obj.type == 'MESH']
fixture.dump(os.path.join(folder, 'props.json'), [('', [1], lambda: None)], meshes)
