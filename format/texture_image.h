// The image half of texture conversion: a texture file loaded with DevIL, made 8-bit RGBA,
// scaled to its square side and encoded as PNG in memory. The naming half, which decides where
// each image goes, is texture_conversion.cpp. Images are made ahead, on a worker while the scene
// walk goes on, as soon as the walk captures a material; the conversion takes them when it names
// them. DevIL keeps all its state process-wide, so one thread at a time converts, one texture
// after another, and it is loaded only when a run has a texture to convert.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/worker_pool.h"
#include "log/export_log.h"

class KvdExp;

// The converted image of one texture: the PNG bytes to write, or the source kept as it is.
struct TextureImage {
  std::vector<std::uint8_t> png;  // empty when no image could be made (reported)
  bool sourceIsReady = false;     // the source itself is a PNG the engine takes as it is
};

// The images of one export run, each source converted once. DevIL is initialised before the
// run's first image, as every run does.
class TextureImageWork {
 public:
  explicit TextureImageWork(KvdExp& exporter);
  // Waits for the image being made.
  ~TextureImageWork();
  TextureImageWork(const TextureImageWork&) = delete;
  TextureImageWork& operator=(const TextureImageWork&) = delete;

  // Starts making the image of source (key: the source's file, however spelt) on a worker, behind
  // those started before; a source started already is left alone. With one thread nothing starts:
  // every image is then made when it is taken.
  void Start(const std::string& key, const std::string& source, const std::string& materialName);
  // The image of source, made now when it was not made ahead for that material's name; the lines
  // its conversion printed (its failures) go to the log here, as if it had been made now.
  TextureImage Take(const std::string& key, const std::string& source, const char* materialName);

 private:
  struct Ahead {
    std::string source, materialName;
    TextureImage image;
    HeldLines lines;
    bool made = false;
  };

  void makeQueued();
  TextureImage make(const std::string& source, const char* materialName);

  KvdExp& exporter;
  bool devilReady = false;  // DevIL initialised for this run
  std::mutex mutex;         // guards the queue below against the worker that works it off
  std::vector<std::unique_ptr<Ahead>> queue;
  std::unordered_map<std::string, Ahead*> byKey;
  std::size_t next = 0;   // the first image not yet begun
  bool working = false;   // a worker is going through the queue
  workers::Task task{nullptr};
};
