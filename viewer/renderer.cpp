// Meshes are drawn as the engine draws them, strip by strip (one draw a mesh, the strips parted
// by a restart index), with the frame's matrix on the GPU for matrix-sampled meshes and the
// frame's vertices uploaded for the others. Bones and tag points are drawn over the meshes as
// lines, tag names as text.
#include "viewer/renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

namespace viewer {

namespace {

// Matrices are handed to GLSL as they are stored, row by row, which GLSL reads as the transposed
// (column-vector) matrix: uViewProjection * uModel * p there is p * model * viewProjection here.
const char* const kMeshVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
uniform mat4 uModel;
uniform mat4 uView;
uniform mat4 uViewProjection;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
void main() {
  gl_Position = uViewProjection * (uModel * vec4(aPosition, 1.0));
  vNormal = mat3(uView) * (mat3(uModel) * aNormal);
  vUv = aUv;
  vColor = aColor;
}
)";

// The light comes from above left of the eye; a face turned to the eye is lit fully, from either
// side, as the strips' winding is not the viewer's to know.
const char* const kMeshFragmentShader = R"(#version 330 core
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
uniform int uFlat;
uniform vec4 uFlatColor;
out vec4 fragColor;
void main() {
  vec3 n = length(vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 0.0, 1.0);
  float light = min(1.0, 0.4 + 0.75 * abs(dot(n, normalize(vec3(-0.35, 0.45, 1.0)))));
  if (uFlat == 2) {
    fragColor = uFlatColor;
  } else if (uFlat == 1) {
    fragColor = vec4(uFlatColor.rgb * light, 1.0);
  } else {
    fragColor = vec4(texture(uTexture, vUv).rgb * vColor.rgb * light, 1.0);
  }
}
)";

// Serves lines and text alike: the caller sets uViewProjection to the camera's matrix for points
// in the scene, or to a pixel matrix for text.
const char* const kLineVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec4 aColor;
uniform mat4 uViewProjection;
out vec4 vColor;
void main() {
  gl_Position = uViewProjection * vec4(aPosition, 1.0);
  vColor = aColor;
}
)";

const char* const kLineFragmentShader = R"(#version 330 core
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; }
)";

// A failed compile is reported on stderr, its log cut to the buffer's size, and the shader's name
// is returned all the same.
GLuint compile(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "kvdexp: viewer shader: %s\n", log);
  }
  return shader;
}

GLuint link(const char* vertexSource, const char* fragmentSource) {
  GLuint program = glCreateProgram();
  GLuint vs = compile(GL_VERTEX_SHADER, vertexSource);
  GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentSource);
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // The shaders are only marked here; OpenGL keeps them while they are attached and frees them
  // with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  return program;
}

// glUniform calls act on the program in use, so program must already have been chosen with
// glUseProgram.
void setMatrix(GLuint program, const char* name, const Mat4& m) {
  glUniformMatrix4fv(glGetUniformLocation(program, name), 1, GL_FALSE, &m.m[0][0]);
}

// Distinct colours for neighbouring strips: hues a golden angle apart.
void stripColor(std::size_t strip, float rgb[3]) {
  // The fraction of strip * 0.618 is scaled to [0, 6), the six sectors of the colour wheel. Strip
  // 1 gives h = 3.708, so sector 3 and x = 0.292, and the colour (0.25, 0.47, 1).
  const float h = std::fmod(static_cast<float>(strip) * 0.618034f, 1.0f) * 6;
  const float x = 1 - std::fabs(std::fmod(h, 2.0f) - 1);
  const int sector = static_cast<int>(h) % 6;
  const float table[6][3] = {{1, x, 0}, {x, 1, 0}, {0, 1, x}, {0, x, 1}, {x, 0, 1}, {1, 0, x}};
  // Lifts each channel to at least 0.25, so that no strip turns too dark to tell from the
  // background.
  for (int c = 0; c < 3; ++c) rgb[c] = 0.25f + 0.75f * table[sector][c];
}

// Matches the attribute layout set up for the line vertex array: three floats, then four colour
// bytes that OpenGL normalises to 0..1.
struct LineVertex {
  float position[3];
  std::uint8_t color[4];
};

// Ends a strip in the joined index buffer. A mesh record counts its vertices in 16 bits with a
// sign, so no strip names this vertex.
constexpr std::uint16_t kStripEnd = 0xFFFF;

// Positions and normals sit in geometry, apart from the texture coordinates and colours in
// surface, so that a new frame uploads only what moves. The counts leave out the restart index,
// while joinedCount includes one for each strip.
struct MeshGpu {
  GLuint vao = 0, geometry = 0, surface = 0, elements = 0;
  std::vector<GLsizei> counts;  // each strip's, and where it starts in the joined buffer
  std::vector<const void*> offsets;
  GLsizei joinedCount = 0;
};

}  // namespace

// The lists run parallel to the scene's: meshes[k] belongs to scene.meshes[k], and a mesh's
// texture number indexes textures directly. The constructor must therefore add an entry for every
// mesh and texture, even an empty one.
struct Renderer::Gpu {
  GLuint meshProgram = 0, lineProgram = 0;
  std::vector<GLuint> textures;
  std::vector<MeshGpu> meshes;
  GLuint lineVao = 0, lineBuffer = 0, textVao = 0, textBuffer = 0, textElements = 0;
  std::vector<float> posed;  // interleaved positions and normals of one mesh, reused
};

Renderer::Renderer(const ViewScene& scene) : scene(scene), gpu(std::make_unique<Gpu>()) {
  gpu->meshProgram = link(kMeshVertexShader, kMeshFragmentShader);
  gpu->lineProgram = link(kLineVertexShader, kLineFragmentShader);

  for (const ViewTexture& texture : scene.textures) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Row 0 is the image's top row and lands at t = 0: the files' v runs top down.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture.image.width, texture.image.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, texture.image.rgba.data());
    // The minifying filter below reads mipmaps; without them the texture would be incomplete and
    // not sample properly.
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    // Checker textures are magnified without blending, which keeps the edges between their texels
    // sharp.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, texture.checker ? GL_NEAREST : GL_LINEAR);
    gpu->textures.push_back(name);
  }

  for (const ViewMesh& mesh : scene.meshes) {
    MeshGpu m;
    glGenVertexArrays(1, &m.vao);
    // From here the vertex array records the attribute pointers and the element buffer, so Draw
    // has only to bind it again.
    glBindVertexArray(m.vao);
    glGenBuffers(1, &m.geometry);
    glBindBuffer(GL_ARRAY_BUFFER, m.geometry);
    // Only reserves room, six floats or 24 bytes a vertex; Pose fills it. Meshes not moved by a
    // matrix are rewritten as frames change, hence the dynamic hint.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.vertexCount * 6 * sizeof(float)), nullptr,
                 mesh.motion == MeshMotion::kMatrices ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                          reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glGenBuffers(1, &m.surface);
    // glVertexAttribPointer remembers the buffer bound at the time of the call, so attributes 0
    // and 1 keep reading geometry while 2 and 3 read this one.
    glBindBuffer(GL_ARRAY_BUFFER, m.surface);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.vertices.size() * sizeof(ViewVertex)),
                 mesh.vertices.data(), GL_STATIC_DRAW);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(ViewVertex), nullptr);
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ViewVertex),
                          reinterpret_cast<void*>(offsetof(ViewVertex, color)));
    glEnableVertexAttribArray(2);
    glEnableVertexAttribArray(3);
    // The strips one after the other, each ended by the restart index, so that a mesh is one draw.
    std::vector<std::uint16_t> joined;
    // One extra index a strip, for its end mark.
    joined.reserve(mesh.indices.size() + mesh.strips.size());
    for (const ViewStrip& s : mesh.strips) {
      m.counts.push_back(static_cast<GLsizei>(s.count));
      // An offset in bytes, as glDrawElements expects. After a first strip of 4 vertices and its
      // end mark, the second starts at 5 * 2 = 10.
      m.offsets.push_back(reinterpret_cast<const void*>(joined.size() * sizeof(std::uint16_t)));
      joined.insert(joined.end(), mesh.indices.begin() + s.first, mesh.indices.begin() + s.first + s.count);
      joined.push_back(kStripEnd);
    }
    m.joinedCount = static_cast<GLsizei>(joined.size());
    glGenBuffers(1, &m.elements);
    // The element buffer binding belongs to the vertex array, so this must happen while m.vao is
    // bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.elements);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(joined.size() * sizeof(std::uint16_t)),
                 joined.data(), GL_STATIC_DRAW);
    gpu->meshes.push_back(std::move(m));
  }

  glGenVertexArrays(1, &gpu->lineVao);
  glBindVertexArray(gpu->lineVao);
  glGenBuffers(1, &gpu->lineBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, gpu->lineBuffer);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(LineVertex), nullptr);
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(LineVertex),
                        reinterpret_cast<void*>(offsetof(LineVertex, color)));
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  // stb_easy_font's vertices: x, y, z floats and four colour bytes, four to a quad.
  glGenVertexArrays(1, &gpu->textVao);
  glBindVertexArray(gpu->textVao);
  glGenBuffers(1, &gpu->textBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, gpu->textBuffer);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 16, nullptr);
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16, reinterpret_cast<void*>(12));
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glGenBuffers(1, &gpu->textElements);
  // Unbound so that later buffer bindings don't alter the text's vertex array.
  glBindVertexArray(0);

  // posedFrame is still -1, so this call fills every mesh's geometry buffer. For matrix-sampled
  // meshes it is the only upload they get.
  Pose(0);
}

Renderer::~Renderer() {
  for (MeshGpu& m : gpu->meshes) {
    glDeleteBuffers(1, &m.geometry);
    glDeleteBuffers(1, &m.surface);
    glDeleteBuffers(1, &m.elements);
    glDeleteVertexArrays(1, &m.vao);
  }
  // Takes the whole list at once; an empty one deletes nothing.
  glDeleteTextures(static_cast<GLsizei>(gpu->textures.size()), gpu->textures.data());
  const GLuint buffers[3] = {gpu->lineBuffer, gpu->textBuffer, gpu->textElements};
  glDeleteBuffers(3, buffers);
  glDeleteVertexArrays(1, &gpu->lineVao);
  glDeleteVertexArrays(1, &gpu->textVao);
  glDeleteProgram(gpu->meshProgram);
  glDeleteProgram(gpu->lineProgram);
}

// Brings the geometry buffers to the given frame. Draw calls it first, so buffers and matrices
// always belong to the same frame.
void Renderer::Pose(int frame) {
  // A frame beyond the end shows the last one: 99 of 30 frames becomes 29. The scene needs at
  // least one frame, as std::clamp requires its lower bound not to exceed the upper.
  frame = std::clamp(frame, 0, scene.frameCount - 1);
  // Views of the same frame from other angles, as in a turntable, need no new upload.
  if (frame == posedFrame) return;
  std::vector<Vec3> positions, normals;
  for (std::size_t k = 0; k < scene.meshes.size(); ++k) {
    const ViewMesh& mesh = scene.meshes[k];
    // Matrix-sampled vertices never change; the frame's matrix moves them.
    if (mesh.motion == MeshMotion::kMatrices && posedFrame >= 0) continue;
    // The loop below reads vertexCount entries of both lists, so they must come back at least that
    // long.
    PoseVertices(scene, mesh, frame, &positions, &normals);
    std::vector<float>& packed = gpu->posed;
    // One buffer serves all meshes in turn; shrinking keeps its memory, so it grows only to the
    // largest mesh.
    packed.resize(mesh.vertexCount * 6);
    for (std::size_t i = 0; i < mesh.vertexCount; ++i) {
      float* p = &packed[i * 6];
      p[0] = positions[i].x;
      p[1] = positions[i].y;
      p[2] = positions[i].z;
      p[3] = normals[i].x;
      p[4] = normals[i].y;
      p[5] = normals[i].z;
    }
    glBindBuffer(GL_ARRAY_BUFFER, gpu->meshes[k].geometry);
    // Exactly the size the constructor reserved for this mesh, so the data fits without a new
    // allocation.
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(packed.size() * sizeof(float)),
                    packed.data());
  }
  // Set after all meshes are done, since the loop tests the old value to recognise the first
  // upload.
  posedFrame = frame;
}

// Poses, clears, then draws the meshes and the overlay on top. The state it depends on is set anew
// each time, as the overlay leaves the depth test off and the window's other drawing may change
// more.
void Renderer::Draw(const DrawSettings& settings) {
  Pose(settings.frame);
  // The height is held to at least 1 to avoid a division by zero.
  const float aspect = static_cast<float>(settings.width) / static_cast<float>(std::max(settings.height, 1));
  const Mat4 view = ViewMatrix(settings.camera);
  // Points are row vectors, so the view comes first and the projection after it.
  const Mat4 viewProjection = view * ProjectionMatrix(settings.camera, aspect);

  glViewport(0, 0, settings.width, settings.height);
  glClearColor(kBackground[0] / 255.0f, kBackground[1] / 255.0f, kBackground[2] / 255.0f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  // Both sides of each triangle are drawn, whichever way its strip winds.
  glDisable(GL_CULL_FACE);
  // Makes the end marks in the joined index buffers break the strip instead of naming a vertex.
  glEnable(GL_PRIMITIVE_RESTART);
  glPrimitiveRestartIndex(kStripEnd);
  DrawMeshes(settings, viewProjection, view);
  DrawOverlay(settings, viewProjection);
  glBindVertexArray(0);
}

void Renderer::DrawMeshes(const DrawSettings& settings, const Mat4& viewProjection, const Mat4& view) {
  const GLuint program = gpu->meshProgram;
  glUseProgram(program);
  setMatrix(program, "uView", view);
  setMatrix(program, "uViewProjection", viewProjection);
  glUniform1i(glGetUniformLocation(program, "uTexture"), 0);
  const GLint flat = glGetUniformLocation(program, "uFlat");
  const GLint flatColor = glGetUniformLocation(program, "uFlatColor");
  glActiveTexture(GL_TEXTURE0);
  const bool wireframe = settings.mode == DrawMode::kWireframe;
  glPolygonMode(GL_FRONT_AND_BACK, wireframe ? GL_LINE : GL_FILL);
  // Selects the fragment shader's branch: 2 is one unlit colour, 1 a lit flat colour, 0 texture
  // times vertex colour.
  glUniform1i(flat, wireframe ? 2 : settings.mode == DrawMode::kStrips ? 1 : 0);
  // Colours the wireframe's edges; strip mode replaces it before each draw, and shaded mode
  // doesn't read it.
  glUniform4f(flatColor, 0.55f, 0.9f, 0.6f, 1);

  for (std::size_t k = 0; k < scene.meshes.size(); ++k) {
    const ViewMesh& mesh = scene.meshes[k];
    const MeshGpu& m = gpu->meshes[k];
    // Passes over meshes with nothing to draw before their texture is looked up.
    if (m.counts.empty() || mesh.vertexCount == 0) continue;
    // Clamped just as in Pose, so a frame out of range takes its matrix from the same frame as its
    // vertices.
    setMatrix(program, "uModel", FrameMatrix(mesh, std::clamp(settings.frame, 0, scene.frameCount - 1)));
    // The texture number is used unchecked, so each drawn mesh must name an existing texture.
    glBindTexture(GL_TEXTURE_2D, gpu->textures[static_cast<std::size_t>(mesh.texture)]);
    glBindVertexArray(m.vao);
    if (settings.mode == DrawMode::kStrips) {
      // One draw a strip, because the colour is a uniform and can't change within a draw. The
      // count leaves out the end mark, so no restart occurs here.
      for (std::size_t s = 0; s < m.counts.size(); ++s) {
        float rgb[3];
        stripColor(s, rgb);
        glUniform4f(flatColor, rgb[0], rgb[1], rgb[2], 1);
        glDrawElements(GL_TRIANGLE_STRIP, m.counts[s], GL_UNSIGNED_SHORT, m.offsets[s]);
      }
    } else {
      glDrawElements(GL_TRIANGLE_STRIP, m.joinedCount, GL_UNSIGNED_SHORT, nullptr);
    }
  }
  // Without this the overlay's text, made of triangles, would appear as outlines after a
  // wireframe.
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

struct Renderer::TextItem {
  float x, y;   // the top left corner, in pixels from the view's top left
  float scale;  // of stb_easy_font's letters
  std::string text;
  unsigned char color[4];
};

// Bones and tags are drawn through the meshes, so that they show inside a closed model.
void Renderer::DrawOverlay(const DrawSettings& settings, const Mat4& viewProjection) {
  const int frame = std::clamp(settings.frame, 0, scene.frameCount - 1);
  std::vector<LineVertex> lines;
  // Appends both ends as separate vertices, since GL_LINES takes them in pairs.
  auto line = [&lines](Vec3 a, Vec3 b, const std::uint8_t(&rgba)[4]) {
    for (Vec3 p : {a, b}) lines.push_back({{p.x, p.y, p.z}, {rgba[0], rgba[1], rgba[2], rgba[3]}});
  };
  // Three hundredths of the bounds' diagonal, so that marks keep in proportion to the model. A
  // diagonal of 100 gives 3: tag crosses reach 3 to each side, joint crosses 1.5. The floor keeps
  // the size above zero for empty or pointlike bounds.
  const float mark =
      std::max(scene.bounds.Empty() ? 0.0f : Length(scene.bounds.max - scene.bounds.min), 1e-3f) * 0.03f;
  if (settings.showBones) {
    const std::uint8_t boneColor[4] = {90, 200, 255, 255};
    const std::uint8_t jointColor[4] = {255, 255, 255, 255};
    for (const ViewBone& bone : scene.bones) {
      const Vec3 joint = JointAt(scene, bone, frame);
      // A root has a negative parent and gets no line towards one; other parents must index
      // scene.bones.
      if (bone.parent >= 0) line(JointAt(scene, scene.bones[bone.parent], frame), joint, boneColor);
      if (bone.hasTip) line(joint, TipAt(scene, bone, frame), boneColor);
      for (Vec3 axis : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}})
        line(joint - axis * (mark * 0.5f), joint + axis * (mark * 0.5f), jointColor);
    }
  }
  const std::uint8_t tagColor[4] = {255, 220, 60, 255};
  // Points at the names inside the scene, which stay in place for the whole call, so no text is
  // copied yet.
  std::vector<std::pair<Vec3, const std::string*>> labels;
  if (settings.showTags) {
    for (const ViewTag& tag : scene.tags) {
      if (tag.positions.empty()) continue;
      // A tag with fewer positions than frames stays at its last one; a single position thus holds
      // for all frames.
      const Vec3 p = tag.positions[std::min<std::size_t>(frame, tag.positions.size() - 1)];
      for (Vec3 axis : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}})
        line(p - axis * mark, p + axis * mark, tagColor);
      labels.push_back({p, &tag.name});
    }
  }

  // Stays off for the text as well; the next Draw turns it on again.
  glDisable(GL_DEPTH_TEST);
  glUseProgram(gpu->lineProgram);
  // With no bones or tags shown, the buffer and the vertex array are left alone.
  if (!lines.empty()) {
    setMatrix(gpu->lineProgram, "uViewProjection", viewProjection);
    glBindVertexArray(gpu->lineVao);
    glBindBuffer(GL_ARRAY_BUFFER, gpu->lineBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(lines.size() * sizeof(LineVertex)), lines.data(),
                 GL_STREAM_DRAW);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(lines.size()));
  }

  std::vector<TextItem> text;
  // Tag names in pixels, y down, beside each tag's projected point; too small a view has no room.
  if (settings.height >= 96) {
    for (const auto& [p, name] : labels) {
      // The point as a row vector with w = 1 times the matrix, the same sum the vertex shader
      // does, repeated here to learn where the text goes.
      float clip[4];
      for (int c = 0; c < 4; ++c)
        clip[c] = p.x * viewProjection.m[0][c] + p.y * viewProjection.m[1][c] + p.z * viewProjection.m[2][c] +
                  viewProjection.m[3][c];
      // Such a point lies at or behind the eye, where the division would fail or mirror the label
      // into view.
      if (clip[3] <= 0) continue;
      // Maps -1..1 to 0..width and steps 4 pixels aside from the point: at the centre of a 512
      // pixel view, x = 260.
      const float x = (clip[0] / clip[3] * 0.5f + 0.5f) * static_cast<float>(settings.width) + 4;
      // Clip space has y up and the text y down, hence the subtraction: the top edge, 1, maps to 0
      // before the 4 pixels are added.
      const float y = (0.5f - clip[1] / clip[3] * 0.5f) * static_cast<float>(settings.height) + 4;
      text.push_back({x, y, 1, *name, {tagColor[0], tagColor[1], tagColor[2], tagColor[3]}});
    }
  }
  // The view's own label, larger on larger views; stb_easy_font's letters stand 7 pixels high.
  if (!settings.label.empty()) {
    // A view 512 pixels high gets scale 2.56; heights up to 200 get 1, and from 800 on 4.
    const float scale = std::clamp(static_cast<float>(settings.height) / 200.0f, 1.0f, 4.0f);
    // Sets the top edge so that the letters end just above the bottom margin: 512 - 3 - 8 * 2.56 =
    // 488.5.
    text.push_back({3, static_cast<float>(settings.height) - 3 - 8 * scale, scale, settings.label, {255, 255, 255, 255}});
  }
  DrawText(settings, text);
}

// Gathers all items into one draw. It relies on DrawOverlay having chosen the line program and
// turned off the depth test, and it replaces that program's matrix, so the lines must be drawn
// before it.
void Renderer::DrawText(const DrawSettings& settings, const std::vector<TextItem>& items) {
  // Room for 1024 quads of 64 bytes for each item; stb_easy_font stops adding quads when the
  // buffer is full.
  std::vector<char> buffer(64 * 1024);
  std::vector<std::uint8_t> quads;
  for (const TextItem& item : items) {
    // A copy, because stb_easy_font_print takes a pointer to non-const characters.
    std::string text = item.text;
    unsigned char color[4] = {item.color[0], item.color[1], item.color[2], item.color[3]};
    // Returns the number of quads. Printing at the origin lets the loop scale the letters first
    // and then move them to the item's corner.
    const int count = stb_easy_font_print(0, 0, text.data(), color, buffer.data(), static_cast<int>(buffer.size()));
    // Each vertex: x, y, z floats and four colour bytes; placed and scaled here.
    for (int v = 0; v < count * 4; ++v) {
      float position[2];
      // Copied out and back because the buffer is plain bytes; only x and y change, so z and the
      // colour stay as written.
      std::memcpy(position, buffer.data() + v * 16, sizeof position);
      position[0] = item.x + position[0] * item.scale;
      position[1] = item.y + position[1] * item.scale;
      std::memcpy(buffer.data() + v * 16, position, sizeof position);
    }
    // Four vertices of 16 bytes make 64 bytes a quad. The items are joined here, as the next one
    // overwrites buffer.
    quads.insert(quads.end(), buffer.begin(), buffer.begin() + count * 64);
  }
  const std::size_t quadCount = quads.size() / 64;
  if (quadCount == 0) return;
  // The core profile has no quads, so each becomes two triangles sharing the diagonal from corner
  // 0 to 2. Quad 1 yields 4, 5, 6 and 4, 6, 7.
  std::vector<std::uint32_t> corners;
  for (std::uint32_t q = 0; q < quadCount; ++q)
    for (std::uint32_t c : {0u, 1u, 2u, 0u, 2u, 3u}) corners.push_back(q * 4 + c);
  // Pixels to clip space: a row-vector matrix like the others.
  Mat4 pixels = ZeroMatrix();
  // x runs from -1 at the left edge to 1 at the right, and the negative y scale puts pixel row 0
  // at the top. In a view 512 wide, x = 256 lands at 2 / 512 * 256 - 1 = 0.
  pixels.m[0][0] = 2.0f / static_cast<float>(settings.width);
  pixels.m[1][1] = -2.0f / static_cast<float>(settings.height);
  pixels.m[3][0] = -1;
  pixels.m[3][1] = 1;
  pixels.m[3][3] = 1;
  setMatrix(gpu->lineProgram, "uViewProjection", pixels);
  glBindVertexArray(gpu->textVao);
  glBindBuffer(GL_ARRAY_BUFFER, gpu->textBuffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(quads.size()), quads.data(), GL_STREAM_DRAW);
  // Bound while the text's vertex array is, so the draw below takes its indices from this buffer.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu->textElements);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(corners.size() * sizeof(std::uint32_t)),
               corners.data(), GL_STREAM_DRAW);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(corners.size()), GL_UNSIGNED_INT, nullptr);
}

// Reads whatever framebuffer is bound for reading, so a multisampled one has to be resolved
// beforehand, as OffscreenTarget::Read does.
ViewImage ReadPixels(int width, int height) {
  ViewImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  glFinish();
  // Rows are stored without padding, matching the size allocated above and the row length used in
  // the swap.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  // OpenGL's rows run bottom up.
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  // Swaps rows from the outside in. With 5 rows, 0 trades with 4 and 1 with 3, while the middle
  // one is already in place.
  for (int y = 0; y < height / 2; ++y)
    std::swap_ranges(image.rgba.begin() + y * row, image.rgba.begin() + (y + 1) * row,
                     image.rgba.begin() + (height - 1 - y) * row);
  return image;
}

}  // namespace viewer
