// A folder that hands every call on to another folder: the base of a folder
// that changes what a few calls do and leaves the rest as they are.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/folder.h"

namespace platform {

class ForwardingFolder : public Folder {
 public:
  explicit ForwardingFolder(std::unique_ptr<Folder> inner) : inner_(std::move(inner)) {}

  std::unique_ptr<InputFile> open_file(const std::string& name, FileFacts* facts,
                                       OpenFailure* failure) override {
    return inner_->open_file(name, facts, failure);
  }
  bool is_same_file(const std::string& name, const InputFile& file) override {
    return inner_->is_same_file(name, file);
  }
  std::unique_ptr<Folder> make_folder(const std::string& name, std::string* reason) override {
    return inner_->make_folder(name, reason);
  }
  std::unique_ptr<OutputFile> create_file(const std::string& name, std::string* reason) override {
    return inner_->create_file(name, reason);
  }
  std::unique_ptr<OutputFile> create_file_like(const std::string& name, const InputFile& model,
                                               std::string* reason) override {
    return inner_->create_file_like(name, model, reason);
  }
  NoReplaceResult copy_into_new_file(InputFile& from, const std::string& name, CopyKeeps keeps,
                                     std::string* reason) override {
    return inner_->copy_into_new_file(from, name, keeps, reason);
  }
  std::unique_ptr<OutputFile> create_file_aside(const std::string& name,
                                                std::string* reason) override {
    return inner_->create_file_aside(name, reason);
  }
  std::unique_ptr<OutputFile> copy_aside(InputFile& from, const std::string& name,
                                         std::string* reason) override {
    return inner_->copy_aside(from, name, reason);
  }
  std::unique_ptr<Folder> open_subfolder(const std::string& name, std::string* reason) override {
    return inner_->open_subfolder(name, reason);
  }
  bool list(std::vector<FolderEntry>* entries, std::string* reason) override {
    return inner_->list(entries, reason);
  }
  bool set_modified_time(OutputFile& file, const FileTime& time, std::string* reason) override {
    return inner_->set_modified_time(file, time, reason);
  }
  NoReplaceResult rename_file(const std::string& from, const std::string& to,
                              std::string* reason) override {
    return inner_->rename_file(from, to, reason);
  }
  bool remove_file(const std::string& name, std::string* reason) override {
    return inner_->remove_file(name, reason);
  }
  bool facts_now(const InputFile& file, FileFacts* facts, std::string* reason) override {
    return inner_->facts_now(file, facts, reason);
  }
  bool list_names_in_any_case(NameLookup* lookup, std::string* reason) override {
    return inner_->list_names_in_any_case(lookup, reason);
  }

 protected:
  /// The folder the calls go to.
  Folder& inner() { return *inner_; }

 private:
  std::unique_ptr<Folder> inner_;
};

}  // namespace platform
