// Helpers of the conversion from captured objects into file records.
#pragma once

#include <string>

#include "format/kvd2_model.h"
#include "host/maths.h"
#include "host/worker_pool.h"

// The model file begun when the scene walk has visited every node (KvdExp::WriteModelFileAhead):
// a job on a worker writes the meshes converted by then into it while the walk's last meshes are
// finished, and WriteModelFile writes the rest.
struct ModelFileAhead {
  Kvd2ModelFile file;
  workers::Task job{nullptr};
  // Waits for the job, which writes into file.
  ~ModelFileAhead();
};

// The three axis rows and the translation row of a host matrix as rows 0 to 3 of a 4x4 matrix
// whose fourth column is 0, 0, 0, 1.
void MakeKvd2Matrix(Kvd2Matrix& target, const Matrix3& source);

// A writer's error reads "PATH: reason"; the log line names the path itself and takes the reason.
std::string WriterReason(const std::string& error, const std::string& path);
