// Helpers of the conversion from captured objects into file records.
#pragma once

#include <string>

#include "format/kvd2_model.h"
#include "host/maths.h"

// The three axis rows and the translation row of a host matrix as rows 0 to 3 of a 4x4 matrix
// whose fourth column is 0, 0, 0, 1.
void MakeKvd2Matrix(Kvd2Matrix& target, const Matrix3& source);

// A writer's error reads "PATH: reason"; the log line names the path itself and takes the reason.
std::string WriterReason(const std::string& error, const std::string& path);
