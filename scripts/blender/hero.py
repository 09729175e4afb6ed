# The rigged hero: one mesh of about 500 vertices (torso, head, arms and legs as tubes whose
# texture coordinates wrap round, so every tube has a seam), two materials with image textures
# (skin.png 300 x 200, cloth.png 64 x 64), an armature of 11 bones that weights every vertex, and
# two actions, walk (frames 1 to 25) and wave (frames 1 to 13). Writes hero.fbx, hero.glb, the two
# images and hero.json (Blender's evaluated vertices for every frame of both actions).
#
#   blender -b --factory-startup --python scripts/blender/hero.py -- tests/data/blender
import math
import os
import sys

import bmesh
import bpy
from mathutils import Quaternion, Vector

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixture  # noqa: E402

folder = fixture.out_dir()
scene = fixture.empty_scene()
scene.frame_end = 25

# ---- Armature: name, head, tail, parent (T pose, Blender's axes: Z up, the hero faces -Y).
BONES = [
    ('Hips', (0, 0, 0.95), (0, 0, 1.1), None),
    ('Spine', (0, 0, 1.1), (0, 0, 1.45), 'Hips'),
    ('Head', (0, 0, 1.5), (0, 0, 1.8), 'Spine'),
    ('UpperArm.L', (0.2, 0, 1.42), (0.5, 0, 1.42), 'Spine'),
    ('Forearm.L', (0.5, 0, 1.42), (0.82, 0, 1.42), 'UpperArm.L'),
    ('UpperArm.R', (-0.2, 0, 1.42), (-0.5, 0, 1.42), 'Spine'),
    ('Forearm.R', (-0.5, 0, 1.42), (-0.82, 0, 1.42), 'UpperArm.R'),
    ('Thigh.L', (0.1, 0, 0.95), (0.1, 0, 0.5), 'Hips'),
    ('Shin.L', (0.1, 0, 0.5), (0.1, 0, 0.05), 'Thigh.L'),
    ('Thigh.R', (-0.1, 0, 0.95), (-0.1, 0, 0.5), 'Hips'),
    ('Shin.R', (-0.1, 0, 0.5), (-0.1, 0, 0.05), 'Thigh.R'),
]

arm_data = bpy.data.armatures.new('HeroRig')
armature = fixture.link(bpy.data.objects.new('Armature', arm_data))
bpy.context.view_layer.objects.active = armature
bpy.ops.object.mode_set(mode='EDIT')
for name, head, tail, parent in BONES:
    bone = arm_data.edit_bones.new(name)
    bone.head, bone.tail = head, tail
    if parent:
        bone.parent = arm_data.edit_bones[parent]
bpy.ops.object.mode_set(mode='OBJECT')

# ---- Mesh: tubes along the bones. Each vertex gets its bone weights as it is made.
SEGMENTS = 10
bm = bmesh.new()
uv_layer = bm.loops.layers.uv.new('UVMap')
weights = []  # per vertex: {bone: weight}


def smooth_step(a, b, t):
    x = min(max((t - a) / (b - a), 0.0), 1.0)
    return x * x * (3 - 2 * x)


def tube(start, end, radius, rings, material_index, bone_weights):
    """A closed tube from start to end; radius(t) and bone_weights(t) for t from 0 to 1."""
    start, end = Vector(start), Vector(end)
    axis = (end - start).normalized()
    e1 = axis.orthogonal().normalized()
    e2 = axis.cross(e1)
    grid = []
    for k in range(rings + 1):
        t = k / rings
        centre = start.lerp(end, t)
        row = []
        for j in range(SEGMENTS):
            a = 2 * math.pi * j / SEGMENTS
            row.append(bm.verts.new(centre + radius(t) * (math.cos(a) * e1 + math.sin(a) * e2)))
            weights.append(bone_weights(t))
        grid.append(row)
    caps = []
    for t, row in ((0.0, grid[0]), (1.0, grid[-1])):
        caps.append(bm.verts.new(start.lerp(end, t)))
        weights.append(bone_weights(t))
    for k in range(rings):
        for j in range(SEGMENTS):
            j1 = (j + 1) % SEGMENTS
            face = bm.faces.new((grid[k][j], grid[k][j1], grid[k + 1][j1], grid[k + 1][j]))
            face.material_index = material_index
            # u runs once round the tube; its last column meets the first at u = 1: the seam.
            for loop, (u, v) in zip(face.loops, ((j, k), (j + 1, k), (j + 1, k + 1), (j, k + 1))):
                loop[uv_layer].uv = (u / SEGMENTS, v / rings)
    for cap, row, forward in ((caps[0], grid[0], False), (caps[1], grid[-1], True)):
        for j in range(SEGMENTS):
            pair = (row[j], row[(j + 1) % SEGMENTS])
            face = bm.faces.new((cap, *pair) if forward else (cap, pair[1], pair[0]))
            face.material_index = material_index
            for loop in face.loops:
                p = loop.vert.co - cap.co
                loop[uv_layer].uv = (0.5 + p.dot(e1), 0.5 + p.dot(e2))


SKIN, CLOTH = 0, 1
tube((0, 0, 0.9), (0, 0, 1.5), lambda t: 0.17 + 0.03 * math.sin(math.pi * t), 6, CLOTH,
     lambda t: {'Hips': 1 - smooth_step(0.2, 0.5, t), 'Spine': smooth_step(0.2, 0.5, t)})
tube((0, 0, 1.5), (0, 0, 1.82), lambda t: 0.03 + 0.1 * math.sin(math.pi * t), 6, SKIN,
     lambda t: {'Head': 1.0})
for side, sign in (('L', 1), ('R', -1)):
    tube((sign * 0.17, 0, 1.42), (sign * 0.85, 0, 1.42), lambda t: 0.055 - 0.015 * t, 7, SKIN,
         lambda t, s=side: {'Spine': 1 - smooth_step(0.0, 0.15, t),
                            'UpperArm.' + s: smooth_step(0.0, 0.15, t) * (1 - smooth_step(0.4, 0.6, t)),
                            'Forearm.' + s: smooth_step(0.4, 0.6, t)})
    tube((sign * 0.1, 0, 0.95), (sign * 0.1, 0, 0.02), lambda t: 0.085 - 0.03 * t, 8, CLOTH,
         lambda t, s=side: {'Hips': 1 - smooth_step(0.0, 0.1, t),
                            'Thigh.' + s: smooth_step(0.0, 0.1, t) * (1 - smooth_step(0.4, 0.6, t)),
                            'Shin.' + s: smooth_step(0.4, 0.6, t)})

bm.verts.index_update()
hero = fixture.mesh_object('Hero', bm)
hero.data.name = 'HeroMesh'
hero.data.polygons.foreach_set('use_smooth', [True] * len(hero.data.polygons))

skin_image = fixture.save_image('skin', 300, 200, folder,
                                lambda x, y: (0.9, 0.65 + 0.1 * ((x // 30) % 2), 0.5 + 0.2 * (y / 200)))
cloth_image = fixture.save_image('cloth', 64, 64, folder,
                                 lambda x, y: (0.15, 0.2 + 0.3 * ((x // 4 + y // 4) % 2), 0.6))
hero.data.materials.append(fixture.material('Skin', skin_image))
hero.data.materials.append(fixture.material('Cloth', cloth_image))

groups = {name: hero.vertex_groups.new(name=name) for name, *_ in BONES}
for index, influence in enumerate(weights):
    for bone, weight in influence.items():
        if weight > 0:
            groups[bone].add([index], weight, 'REPLACE')
hero.parent = armature
modifier = hero.modifiers.new('Armature', 'ARMATURE')
modifier.object = armature

# ---- Actions: every bone keyed at the first and last frame of each, so that each action alone
# decides the whole pose.
X, Z = Vector((1, 0, 0)), Vector((0, 0, 1))


def key_pose(frame, turns=None, moves=None):
    turns, moves = turns or {}, moves or {}
    for name, *_ in BONES:
        pb = armature.pose.bones[name]
        axis, degrees = turns.get(name, (X, 0.0))
        pb.rotation_quaternion = Quaternion(axis, math.radians(degrees))
        pb.location = moves.get(name, (0, 0, 0))
        pb.keyframe_insert('rotation_quaternion', frame=frame)
        pb.keyframe_insert('location', frame=frame)


def action(name, poses):
    act = bpy.data.actions.new(name)
    act.use_fake_user = True
    armature.animation_data_create().action = act
    for frame, turns, moves in poses:
        key_pose(frame, turns, moves)
    return act


def stride(swing, bend, bob):
    return ({'Thigh.L': (X, swing), 'Thigh.R': (X, -swing), 'Shin.L': (X, bend), 'Shin.R': (X, bend * 0.3),
             'UpperArm.L': (Z, -swing * 0.8), 'UpperArm.R': (Z, -swing * 0.8), 'Forearm.L': (Z, 10),
             'Forearm.R': (Z, -10), 'Spine': (Vector((0, 1, 0)), swing * 0.2)},
            {'Hips': (0, bob, 0)})


walk = action('walk', [(1, *stride(25, -5, 0)), (7, *stride(0, -35, 0.04)), (13, *stride(-25, -5, 0)),
                       (19, *stride(0, -35, 0.04)), (25, *stride(25, -5, 0))])
raised = {'UpperArm.R': (Vector((0, 1, 0)), 70), 'Head': (Z, 20)}
wave = action('wave', [(1, {}, {}), (4, {**raised, 'Forearm.R': (Z, 40)}, {}),
                       (7, {**raised, 'Forearm.R': (Z, -20)}, {}), (10, {**raised, 'Forearm.R': (Z, 40)}, {}),
                       (13, {}, {})])
armature.animation_data.action = walk

# Both exporters at their defaults: the FBX holds one take per action ("Armature|walk",
# "Armature|wave"), the glTF one animation per action ("walk", "wave").
fixture.write_fbx(os.path.join(folder, 'hero.fbx'))
fixture.write_glb(os.path.join(folder, 'hero.glb'))


def use(act):
    return lambda: setattr(armature.animation_data, 'action', act)


fixture.dump(os.path.join(folder, 'hero.json'),
             [('walk', range(1, 26), use(walk)), ('wave', range(1, 14), use(wave))], [hero])
