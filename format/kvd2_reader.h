// Reads model and bone files back into their records, checking every count against the bytes
// that remain. A refused file gets one line naming the section, the byte offset and the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/kvd2_bone_file.h"
#include "format/kvd2_model.h"

bool ReadKvd2Model(const std::uint8_t* bytes, std::size_t size, Kvd2Model* model, std::string* error);
bool ReadKvd2BoneFile(const std::uint8_t* bytes, std::size_t size, Kvd2BoneFile* file, std::string* error);

// Reads a whole file; error names the path and the reason when it cannot.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error);
bool ReadKvd2ModelFile(const std::string& path, Kvd2Model* model, std::string* error);
bool ReadKvd2BoneFileFromPath(const std::string& path, Kvd2BoneFile* file, std::string* error);
