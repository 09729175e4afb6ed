// Reads model and bone files back into their records, checking every count against the bytes
// that remain. A refused file gets one line naming the section, the byte offset and the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/kvd2_bone_file.h"
#include "format/kvd2_model.h"

// What a model read keeps: everything; the outline, which checks every count and index as the
// whole read does but keeps only the header, the materials, the tags and each mesh's fixed part
// and properties, leaving its vertices, matrices, strips and weights empty; or only the header and
// the materials, where nothing behind them is read or checked.
enum class Kvd2Read { kWhole, kOutline, kMaterials };

bool ReadKvd2Model(const std::uint8_t* bytes, std::size_t size, Kvd2Model* model, std::string* error,
                   Kvd2Read what = Kvd2Read::kWhole);
bool ReadKvd2BoneFile(const std::uint8_t* bytes, std::size_t size, Kvd2BoneFile* file, std::string* error);

// Reads a whole file; error names the path and the reason when it cannot.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error);
bool ReadKvd2ModelFromPath(const std::string& path, Kvd2Model* model, std::string* error,
                       Kvd2Read what = Kvd2Read::kWhole);
bool ReadKvd2BoneFileFromPath(const std::string& path, Kvd2BoneFile* file, std::string* error);
