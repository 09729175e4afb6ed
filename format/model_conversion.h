// Helpers of the conversion from captured objects into file records.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "format/kvd2_model.h"
#include "format/mesh_conversion.h"
#include "host/maths.h"
#include "host/worker_pool.h"

class KvdExp;
class MeshObject;

// The model file begun during the scene walk, with its first converted mesh (KvdExp::ConvertMeshAhead):
// each mesh fed to it goes into the file, in the order fed, by a job on a worker as soon as its
// conversion is done and the meshes before it are in, and gives its arrays back then; WriteModelFile
// writes the rest. The head's size is what the materials and tags captured so far make; when the
// walk captures another, writing waits until the walk has visited every node (Resume), and the
// meshes written move behind the head that is known then.
class ModelFileAhead : public std::enable_shared_from_this<ModelFileAhead> {
 public:
  ModelFileAhead(std::size_t frames, bool sampleMatrix) : frames(frames), sampleMatrix(sampleMatrix) {}
  ModelFileAhead(const ModelFileAhead&) = delete;
  ModelFileAhead& operator=(const ModelFileAhead&) = delete;

  // Makes the file's temporary, for a head of headSize bytes; a file that cannot be made fails
  // WriteKvd2Model with the reason.
  void Open(const std::string& path, std::size_t headSize);
  // The next mesh of the file, converting (the walk's thread).
  void Feed(MeshConversions::Converted* mesh);
  // The conversion of a mesh fed has made its records (the conversion's thread).
  void Made(MeshConversions::Converted* mesh);
  // The head may be longer than the file was begun with: nothing more goes in until Resume.
  void Hold();
  // The head is known to be headSize bytes: the meshes go on into the file.
  void Resume(std::size_t headSize);
  // Nothing more goes in ahead: waits for the job and hands over the file begun, for
  // WriteKvd2Model to write the rest into; null when none was. What the job threw is thrown here.
  // Called on the run's thread before the conversions it was fed go; a job under way holds the
  // object until it ends.
  Kvd2ModelFile* Close();
  // Close for a file nobody finishes now: what the job threw is let go.
  void Abandon();

  // The walk's own record of what went in, kept on its thread.
  std::size_t materials = 0;  // the material records the head was sized for
  std::size_t listSize = 0;   // the object list's length when its tags were last counted
  std::size_t nextSlot = 0;   // where in the object list the next mesh fed is looked for
  bool headKnown = false;     // the walk has visited every node, and the head is final
  bool stopped = false;       // a mesh was out of the list's order: nothing more is fed

 private:
  void startWhenDue();  // with lock held
  void writeDue();

  const std::size_t frames;
  const bool sampleMatrix;
  Kvd2ModelFile file;
  bool opened = false;
  // The rest is shared between the walk, the conversions and the job, under the lock.
  std::mutex lock;
  std::vector<MeshConversions::Converted*> fed;  // in the file's order
  std::size_t next = 0;                          // the first mesh fed not in the file
  std::size_t head = 0;                          // the head's size the meshes go behind
  bool writing = false;                          // a job is writing
  bool held = false;                             // until Resume: the head may be longer
  bool failed = false;                           // the file cannot be finished
  bool closed = false;                           // Close was called
  workers::Task job{nullptr};                    // the last job started
};

// Feeds the mesh the walk has just taken up, whose conversion is starting, to the model file begun
// ahead, beginning the file with the first; the file, for the conversion to tell when its records
// are made, or null when the mesh does not go in ahead.
std::shared_ptr<ModelFileAhead> FeedModelFileAhead(KvdExp& exporter, MeshObject* mesh,
                                                   MeshConversions::Converted* conversion);

// The three axis rows and the translation row of a host matrix as rows 0 to 3 of a 4x4 matrix
// whose fourth column is 0, 0, 0, 1.
void MakeKvd2Matrix(Kvd2Matrix& target, const Matrix3& source);

// A writer's error reads "PATH: reason"; the log line names the path itself and takes the reason.
std::string WriterReason(const std::string& error, const std::string& path);
