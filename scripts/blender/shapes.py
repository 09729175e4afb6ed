# Shape keys and a parent: a UV sphere with two shape keys keyed over frames 1 to 20, beside a
# cube that moves and turns over the same frames under an empty that is itself moved, turned 30
# degrees and scaled 1.5 (and not animated). Both animations sit on NLA tracks of one name, "Move",
# so that Blender's glTF exporter makes them one animation, as an artist who wants one take does.
# Writes shapes.fbx, shapes.glb, shapes_applied.fbx and shapes.json (Blender's evaluated vertices
# for every frame).
#
#   blender -b --factory-startup --python scripts/blender/shapes.py -- tests/data/blender
import math
import os
import sys

import bmesh
import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixture  # noqa: E402

folder = fixture.out_dir()
scene = fixture.empty_scene()
scene.frame_end = 20

# ---- The sphere and its shape keys.
bm = bmesh.new()
bmesh.ops.create_uvsphere(bm, u_segments=16, v_segments=8, radius=0.6, calc_uvs=True)
ball = fixture.mesh_object('Ball', bm)
ball.location = (-1.5, 0, 1)
ball.data.materials.append(fixture.material('Rubber', color=(0.8, 0.2, 0.2)))
ball.data.polygons.foreach_set('use_smooth', [True] * len(ball.data.polygons))
ball.shape_key_add(name='Basis')
squash = ball.shape_key_add(name='Squash', from_mix=False)
for point in squash.data:
    point.co = (point.co.x * 1.3, point.co.y * 1.3, point.co.z * 0.5)
bulge = ball.shape_key_add(name='Bulge', from_mix=False)
for point in bulge.data:
    if point.co.z > 0:
        point.co = (point.co.x * 1.4, point.co.y * 0.9, point.co.z * 1.2)

keys = ball.data.shape_keys
for block, frames in ((squash, ((1, 0), (10, 1), (20, 0))), (bulge, ((1, 0), (5, 0), (15, 1), (20, 0.5)))):
    for frame, value in frames:
        block.value = value
        block.keyframe_insert('value', frame=frame)

# ---- The cube under the empty.
rig = fixture.link(bpy.data.objects.new('Rig', None))
rig.location = (2, 1, 0.5)
rig.rotation_euler = (0, 0, math.radians(30))
rig.scale = (1.5, 1.5, 1.5)
bm = bmesh.new()
bmesh.ops.create_cube(bm, size=0.5, calc_uvs=True)
box = fixture.mesh_object('Box', bm)
box.data.materials.append(fixture.material('Paint', color=(0.2, 0.4, 0.8)))
box.parent = rig
for frame, location, turn in ((1, (0, 0, 0), 0), (10, (1, 0.5, 0.3), 45), (20, (0, 1, 0), 90)):
    box.location = location
    box.rotation_euler = (0, 0, math.radians(turn))
    box.keyframe_insert('location', frame=frame)
    box.keyframe_insert('rotation_euler', frame=frame)

# Both actions become strips of tracks named "Move".
for owner in (box, keys):
    act = owner.animation_data.action
    track = owner.animation_data.nla_tracks.new()
    track.name = 'Move'
    track.strips.new(act.name, 1, act)
    owner.animation_data.action = None

# Both exporters at their defaults. shapes_applied.fbx changes two options, as artists who write
# for game engines do: "Apply Scalings" (apply_scale_options) to "FBX All", so that the file's unit
# is Blender's and its UnitScaleFactor 1, and "Apply Transform" (bake_space_transform), so that the
# transforms are baked into Y up: a file that comes out in Blender's unit whatever its unit is.
fixture.write_fbx(os.path.join(folder, 'shapes.fbx'))
fixture.write_fbx(os.path.join(folder, 'shapes_applied.fbx'), apply_scale_options='FBX_SCALE_ALL',
                  bake_space_transform=True)
fixture.write_glb(os.path.join(folder, 'shapes.glb'))

fixture.dump(os.path.join(folder, 'shapes.json'), [('Move', range(1, 21), lambda: None)], [ball, box])
