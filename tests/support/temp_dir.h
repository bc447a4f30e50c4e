#pragma once

#include <string>

// A fresh folder under /tmp, removed with everything in it at destruction.
class temp_dir {
  public:
    explicit temp_dir(const char *prefix = "cindrath_test");
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;

    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// Removes the folders this process made and still holds. A child that ends
// by _Exit, past its destructors and the exit handlers, calls it first.
void temp_dir_remove_own();
