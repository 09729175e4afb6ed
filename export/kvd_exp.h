// The exporter: the host creates one through the class descriptor and calls DoExport. Every
// capture and conversion routine of a run is a member, so that a log line "[KvdExp::Name]"
// leads to the method of that name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "capture/bone_set_object.h"
#include "capture/export_object.h"
#include "capture/light_object.h"
#include "capture/material_object.h"
#include "capture/mesh_object.h"
#include "capture/skin_object.h"
#include "capture/tag_object.h"
#include "export/export_options.h"
#include "host/lights.h"
#include "host/materials.h"
#include "host/plugin.h"
#include "host/scene_interfaces.h"
#include "host/skin.h"
#include "log/export_log.h"

class FileBatch;
class MeshQueue;
class TextureImageWork;
class MeshConversions;
class ModelFileAhead;

// The model and bone files hold 1 to this many frames (the model header counts them in 16 bits).
constexpr std::int64_t kMaxRangeFrames = 65535;
// The bone file path keeps at most this many characters (the dialog reads 260 bytes).
constexpr std::size_t kBonePathMax = 258;
struct Kvd2Model;
struct Kvd2BoneFile;

class KvdExp : public SceneExport {
 public:
  KvdExp();
  ~KvdExp() override;

  // Identity (plugin/kvd_exp_identity.cpp).
  int ExtCount() override;
  const char* Ext(int n) override;
  const char* LongDesc() override;
  const char* ShortDesc() override;
  const char* AuthorName() override;
  const char* CopyrightMessage() override;
  const char* OtherMessage1() override;
  const char* OtherMessage2() override;
  unsigned int Version() override;
  void ShowAbout(HWND hWnd) override;
  BOOL SupportsOptions(int ext, DWORD options) override;

  // The run (export/export_run.cpp).
  int DoExport(const char* name, ExpInterface* ei, Interface* i, BOOL suppressPrompts = FALSE,
               DWORD options = 0) override;
  // Everything a confirmed dialog leads to, once the settings are saved: opens the log when
  // asked, refuses empty frame ranges, walks the scene, writes the bone file, the model file
  // (exportPath, boneFilePath) and its textures as the options say, puts them in place together
  // when the run had no error, and frees what was captured.
  void ExportScene();
  // Whether a frame range from first to last can be sampled and written; when it cannot, the
  // reason is reported as an error naming the range (what) and the file left unwritten.
  bool RangeFits(const char* what, int first, int last, const char* file);
  // Whether the bone file path is whole; a path longer than kBonePathMax is reported as an error.
  bool BonePathFits();
  // Whether the bone file may be written at its path; a link where the bone file is named after
  // the model is reported as an error.
  bool BoneTargetIsOwn();
  // The run's end for its files: committed when the run reported no error, else dropped (see
  // export_run.cpp); a host that holds the commit takes them instead.
  void CommitFiles(FileBatch& files);
  void FreeAll();
  // The bone file beside the model file: the model path with its file name's extension replaced
  // by ".kvdbone".
  static std::string GetBoneFilePath(const std::string& modelPath);
  // The run's log: the process's one log, which `log` points at once DoExport has set it.
  ExportLog& Log();
  // A failure the user must see: a "!!! " line in the log and an error report to the host, so
  // that the host knows the run did not do all it was asked even though DoExport returns 1.
  void ReportError(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  // Prints lines held back by a worker or by this thread, errors reported as ReportError does.
  void PrintHeld(const HeldLines& lines);

  // Settings file (export/export_options.cpp).
  void ReadSettings();
  void WriteSettings();

  // Options dialog (export/options_dialog.cpp).
  void FillNodeTree(HWND dialog, INode* node, HTREEITEM parent);

  // Scene walk (export/scene_walk.cpp).
  void WalkNode(INode* node);
  void ImportObject(INode* node, ObjectState& os);

  // Mesh capture (capture/mesh_capture.cpp, capture/vertex_split.cpp, capture/strip_builder.cpp).
  MeshObject* ImportMesh(INode* node, ObjectState& os);
  // ImportMesh in two halves: what the host gives (the frames, the material, the properties, and
  // a copy of the time-0 mesh in faces), then the pure work on that copy (vertex splitting and
  // strips, with its log lines), which may run on a worker thread; the copy is emptied once the
  // vertices are split. False: the mesh is left out.
  MeshObject* GatherMesh(INode* node, Mesh* faces);
  bool CompleteMesh(Mesh& faces, MeshObject* object);
  TriObject* GetTriObject(INode* node, TimeValue t);
  Matrix3 GetObjectOffsetTM(INode* node);
  // The world transform of the scene root above node: meshes, tags and lights are placed in its
  // space, since the model file keeps no node hierarchy that could carry a parent's transform.
  Matrix3 GetSceneRootTM(INode* node, TimeValue t);
  Matrix3& SwapMatrixYZ(Matrix3& m);
  // On the capture's copy of the mesh, which it empties once the vertices are split.
  bool ProcessFaces(Mesh& mesh, MeshObject* object);
  void SplitVerticesByMapping(Mesh& mesh, MeshObject* object, std::vector<std::uint32_t>& corners);
  bool BuildStrips(const std::vector<std::uint32_t>& corners, int faceCount, MeshObject* object);

  // Material capture (capture/material_capture.cpp).
  MaterialRecord* ImportMaterial(Mtl* material);
  MaterialRecord* FindMaterial(Mtl* material);

  // Lights and tags (capture/light_capture.cpp, capture/tag_capture.cpp).
  void ImportLight(INode* node, ObjectState& os);
  Point3 GetLocalPosition(INode* node, TimeValue t);
  TagObject* ImportTag(INode* node, ObjectState& os);
  Point3 GetMeshCenter(Mesh& mesh);

  // Bones (capture/bone_capture.cpp).
  bool IsBone(INode* node);
  int CountBones(INode* node);
  int GetBoneIndex(INode* node);
  BoneSetObject* ImportBoneData();
  void ImportBoneHierarchy(INode* node, BoneSetObject* set, BoneRecord* parent);
  void SampleBoneMatrices(INode* node, BoneRecord* record);

  // Skin (capture/skin_capture.cpp).
  SkinObject* ImportSkin(INode* node, MeshObject* mesh);
  Modifier* FindModifier(INode* node, Class_ID classId);

  // Conversion and files (format/model_conversion.cpp, format/texture_conversion.cpp,
  // format/bone_conversion.cpp).
  void WriteModelFile(const char* path);
  // Called once the walk has visited every node, while its last meshes are still in work: the model
  // file begun ahead (see ModelFileAhead) learns the head's final size, and its meshes go on in.
  void WriteModelFileAhead();
  // Takes meshCount as the number of mesh objects; a mesh too large for one record may become
  // several, so the mesh array can end up longer. WriteModelFile sets meshCount from the array
  // afterwards and refuses a model of more meshes than the header holds.
  void ConvertMeshes(Kvd2Model* model);
  // Starts converting a mesh the walk has taken up (its skin attached) on a worker, while the walk
  // goes on; ConvertMeshes takes its records. With one thread, meshes wait for ConvertMeshes.
  void ConvertMeshAhead(MeshObject* mesh);
  void ConvertTags(Kvd2Model* model);
  void ConvertTextures(Kvd2Model* model, const std::string& directory);
  // Starts making the image of a captured material's texture, on a worker while the walk goes on;
  // ConvertTextures takes it.
  void StartTextureImage(const MaterialRecord& record);
  void WriteBoneFile(const char* path, BoneSetObject* bones);
  void AddBoneRecord(Kvd2BoneFile* file, const BoneRecord& bone, int& position, int parent);
  static std::string GetFileDirectory(const std::string& path);
  static std::string GetFileTitle(const std::string& path);

  // Members, in the order of the original class.
  std::string boneFilePath;
  std::string exportPath;
  ExportOptions options;
  Interface* hostInterface = nullptr;
  std::vector<ExportObject*> objectList;
  MaterialObject* materialList = nullptr;
  ExportLog* log = nullptr;
  // The bone path field's whole text when the dialog's OK found it longer than boneFilePath
  // keeps, else empty.
  std::string bonePathTyped;
  // The walk's meshes in flight while WalkNode runs (export/mesh_queue.h), else null.
  MeshQueue* meshQueue = nullptr;
  // The texture images of the run being made ahead (format/texture_image.h), until
  // ConvertTextures takes them; released by FreeAll.
  std::unique_ptr<TextureImageWork> textureWork;
  // The meshes being converted ahead (format/mesh_conversion.h); released by FreeAll.
  std::unique_ptr<MeshConversions> meshConversions;
  // The model file begun during the walk (format/model_conversion.h), until WriteModelFile takes
  // it; released by FreeAll. The conversions that feed it hold it too.
  std::shared_ptr<ModelFileAhead> modelFileAhead;

 private:
  // During ExportScene, the batch in which the model, the bone file and the textures wait,
  // complete, until the run is over; outside a run each file replaces its target as soon as it
  // is written.
  FileBatch* fileBatch = nullptr;
  // Errors reported (ReportError) since the run began.
  int runErrors = 0;
  // Refuses, before anything is written, a target that cannot be written; false with the "!!! "
  // line reported.
  bool CheckTarget(const std::string& path, const char* what);

  // One pre-order numbering of the scene's bones, made at the first query of a run; the scene
  // does not change during a run. Cleared by FreeAll.
  const std::unordered_map<INode*, int>& BoneNumbers();
  std::unordered_map<INode*, int> boneNumbers;
  bool boneNumbersReady = false;
  // The scene root the numbering was made for; a different root means another scene.
  INode* boneNumbersRoot = nullptr;
};

// The options dialog's procedure (dialog 103) and its enabling rules.
INT_PTR OptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void EnableSampleControls(HWND dialog, BOOL enable);
void EnableBoneControls(HWND dialog, BOOL enable);
void EnableObjectControls(HWND dialog, BOOL enable);
HTREEITEM InsertTreeItem(HWND dialog, int controlId, const char* text, HTREEITEM parent);
