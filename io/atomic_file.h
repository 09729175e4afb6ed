// Writing a whole file so that the target is either the complete new file or what was there
// before: the bytes go to a temporary file beside the target, which replaces the target only
// once every byte is written, its size checked, flushed to disk and the file closed cleanly.
// Only regular files are replaced; a link is written through, beside the file it names. The
// process keeps one list of its temporary files, so that an interrupted run can remove them and
// the next run into a folder can recognise those a killed one left. A file in one of the run's
// private folders (MakePrivateFolder), which go with the run, is not flushed to the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FileBatch;

// False when the file could not be written; error then reads "PATH: <reason>", any temporary
// file is gone and the target is untouched. With a batch, the checked temporary waits in it and
// the target is replaced only when the batch is committed.
bool WriteFileAtomically(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                         std::string* error, FileBatch* batch = nullptr);
inline bool WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                std::string* error, FileBatch* batch = nullptr) {
  return WriteFileAtomically(path, bytes.data(), bytes.size(), error, batch);
}

// The same for a file written in pieces, perhaps over a while, its size known only once the last
// is in, so that the whole file need not be held at once. Open makes the temporary beside the
// target; Put writes a piece into it, and may be called from several threads at once for pieces
// that do not overlap (false once a piece has failed); Rewrite writes bytes again that a piece has
// put before (they count once); Move carries the file's last bytes further on (they count once
// where they go, and the stretch they leave is unwritten); Fail makes Finish fail with that error
// code unless a piece failed first. Finish checks that the pieces came to size bytes, and puts the file on
// the disk and in the batch, or without one in place. A file not finished is removed with the object. Open
// and Finish report as WriteFileAtomically does.
class FileInPieces {
 public:
  FileInPieces();
  ~FileInPieces();
  FileInPieces(const FileInPieces&) = delete;
  FileInPieces& operator=(const FileInPieces&) = delete;

  bool Open(const std::string& path, std::string* error);
  bool Put(std::size_t offset, const std::uint8_t* bytes, std::size_t count);
  bool Rewrite(std::size_t offset, const std::uint8_t* bytes, std::size_t count);
  // The count bytes from offset from to the end of what is written now go to offset to, no
  // earlier than from; while it runs no piece goes in.
  bool Move(std::size_t from, std::size_t to, std::size_t count);
  void Fail(int code);
  bool Finish(std::size_t size, std::string* error, FileBatch* batch = nullptr);

 private:
  struct Written;
  std::unique_ptr<Written> written;
};

// The files of one run (a model, its bone file, its textures): each waits complete and fsynced in
// its temporary until Commit renames them all into place, one right after the other, or none of
// them. An interrupt that arrives during the renames takes effect after the last one. The
// temporaries of files not committed are removed with the batch.
class FileBatch {
 public:
  FileBatch();
  ~FileBatch();
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  struct Failure {
    std::string path;    // the target as it was given
    std::string reason;  // the system's reason, or why the target is refused
  };
  // Renames every waiting file over its target, in the order they were written, and lets the
  // folders go. All or nothing: a target that is a file the run reads is refused before any
  // rename, and when one rename fails, those already made are undone (each old file is kept
  // under a second name until the last rename is made, so it comes back as it was, and a file
  // that was new is removed again). The failures, or none when every file is in place.
  std::vector<Failure> Commit();
  // Removes every waiting temporary and lets the folders go: the targets stay as they were.
  void Drop();
  bool empty() const;

  // Takes the exclusive lock of folder (an advisory flock on the folder itself, so that no file
  // is left, and released by the system when the process ends) and holds it until the batch is
  // committed or dropped. Runs into one folder take it before they choose the names of their
  // files, so that one run at a time chooses and renames there. Waits for a run that holds it;
  // false with "FOLDER: <reason>" when it cannot be taken.
  bool LockFolder(const std::string& folder, std::string* error);
  // A file the run reads (its scene, a texture), which no file of the batch may replace, however
  // the two are named (links, hard links); described is how a refusal names it ("the scene file
  // being exported"). A path that names no file is passed over.
  void Reads(const std::string& path, const std::string& described);
  // The temporary that holds what waits for path (followed through links as the write was),
  // for reading it back before the commit; empty when nothing of the batch waits for it.
  std::string WaitingFile(const std::string& path) const;
  // What a writer says of the content of the file waiting for path (words of its own: this layer
  // knows no file format), so that a host can sum up the run's files from what it wrote instead of
  // reading them back. Moved with the file by HandOver.
  void Describe(const std::string& path, std::string note);
  // The size and the writer's note of the file waiting for path; false when none waits for it.
  bool Waits(const std::string& path, long long* size, std::string* note) const;

  // When a host holds the commits of the process (HoldCommits), moves every waiting file, every
  // file read and every folder lock into the host's batch, which the host commits with files of
  // its own or drops, and returns true; false, with the batch untouched, when none holds them.
  bool HandOver();

  struct Waiting;
  struct Read;

 private:
  friend bool placeTemporary(const std::string&, const std::string&, const std::string&, int, std::size_t,
                             std::string*, FileBatch*);
  std::vector<std::unique_ptr<Waiting>> waiting;
  std::vector<Read> reads;
  std::vector<int> folderLocks;  // descriptors of the folders locked
  void releaseFolders();
};

// A host that writes files of its own about a run (its report) holds the plug-in's commit, so
// that all of them are renamed together or none is: while batch is set, a plug-in's batch hands
// its files over to it (FileBatch::HandOver) in place of committing them. Null ends the hold.
void HoldCommits(FileBatch* batch);

// Whether a and b name one place to write: one file through links or hard links, or, for files
// not there yet, the same folder and name once links are followed.
bool IsSameWriteTarget(const std::string& a, const std::string& b);

// Why a file cannot be written at path, or empty when it can be tried: the path, followed
// through links, names a regular file or nothing yet, in an existing folder. The reason is the
// system's ("Is a directory", "No such file or directory") or "Is not a regular file (a FIFO)".
std::string WriteTargetRefusal(const std::string& path);
// The file path names once links are followed; the path itself when it names no link, or when
// the links cannot be followed.
std::string ResolveWriteTarget(const std::string& path);

// Removes, in folder, the temporary files of writers whose process is gone (a run killed while
// it wrote). Every write does this once per folder and process; the count removed is returned.
int RemoveStaleTemporaries(const std::string& folder);
// Whether a file name has the form of this writer's temporary files.
bool IsTemporaryFileName(const std::string& name);

// Makes a folder private to this run in base (the system's temporary folder), named
// "PREFIX-PID-XXXXXX" (prefix such as "kvdexp-run"; created exclusively, readable by this user
// alone) and listed for RemoveTemporaryFilesForSignal with no moment between in which an
// interrupt would leave it. The first such folder in a base also removes the private folders
// that runs whose process is gone left there (a killed run). Its path, or "" with errno set.
std::string MakePrivateFolder(const std::string& base, const std::string& prefix);
// Removes, in base, the private folders of runs whose process is gone; the count removed.
int RemoveStalePrivateFolders(const std::string& base);
// Whether a file name has the form of a private folder's name.
bool IsPrivateFolderName(const std::string& name);

// A folder private to this run (a working folder, images taken out of a scene file), removed
// with everything in it by RemoveTemporaryFilesForSignal. Forgotten before the run removes it
// itself. False when too many are kept.
bool RemoveFolderOnInterrupt(const std::string& folder);
void ForgetFolderOnInterrupt(const std::string& folder);
// Removes, with everything in them, the private folders this process still lists: for a process
// that ends without taking down what made them.
void RemovePrivateFolders();

// For a signal handler (async-signal-safe): removes every temporary file and private folder of
// this process and returns true, after which the process must end at once. Returns false while a batch is being
// renamed into place; the same signal is then raised again once the last file is in place.
bool RemoveTemporaryFilesForSignal(int signal);
