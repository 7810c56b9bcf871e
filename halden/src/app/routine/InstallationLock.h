#pragma once

#include <string>

#include "app/Refusal.h"
#include "ryvpal/fs/File.h"

namespace ryv {

// One installation or restore of a product at a time on a machine: the
// root process holds the lock /run/ryv/<code>.lock while it unpacks, runs
// the routine or restores, and cleans up. The lock goes with the process,
// however it ends; programs it starts do not inherit it.
class InstallationLock {
 public:
  // Takes the lock for the product `code` (named `productName` in
  // messages); why not when another run holds it or the lock directory is
  // unfit.
  MaybeRefusal acquire(const std::string& code, const std::string& productName);

 private:
  fs::File file_;
};

}  // namespace ryv
