#pragma once
// Outputs that appear whole or not at all: everything is written under a hidden temporary
// name in the target's own directory (so the final rename stays on one file system) and
// renamed to the name asked for only once complete. Anything unfinished is removed.

#include <string>

namespace frontend {

// A file: "DIR/.NAME.tmp-XXXXXX", created empty.
class StagedFile {
  public:
    explicit StagedFile(std::string final_path);  // throws RecordError
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& temp_path() const { return temp_path_; }
    const std::string& final_path() const { return final_path_; }
    void commit();  // rename into place; throws RecordError
    void discard();

  private:
    std::string final_path_;
    std::string temp_path_;
    bool pending_ = true;
};

// A directory of files, staged the same way; refuses a target that exists and is not an
// empty directory, so nothing of the user's is replaced.
class StagedDirectory {
  public:
    explicit StagedDirectory(std::string final_path);  // throws RecordError
    ~StagedDirectory();
    StagedDirectory(const StagedDirectory&) = delete;
    StagedDirectory& operator=(const StagedDirectory&) = delete;

    const std::string& temp_path() const { return temp_path_; }
    const std::string& final_path() const { return final_path_; }
    void commit();
    void discard();

  private:
    std::string final_path_;
    std::string temp_path_;
    bool pending_ = true;
};

}  // namespace frontend
