// Calls of every text domain's format function, each well formed unless
// MISMATCH names the one given an argument its format does not read.
#include "AuxText.h"
#include "InstallerText.h"
#include "MarlowText.h"
#include "ryvpal/Format.h"

#ifndef MISMATCH
#define MISMATCH 0
#endif

std::string calls() {
  std::string text;
#if MISMATCH == 1
  text += ryv::palFormat("%d files", "three");
#else
  text += ryv::palFormat("%d files", 3);
#endif
#if MISMATCH == 2
  text += ryv::auxFormat("program %s", 7);
#else
  text += ryv::auxFormat("program %s", "tar");
#endif
#if MISMATCH == 3
  text += ryv::marlowFormat("version %s of %s", "12");
#else
  text += ryv::marlowFormat("version %s of %s", "12", "Debian");
#endif
#if MISMATCH == 4
  text += ryv::installerFormat("%ld bytes", 1.5);
#else
  text += ryv::installerFormat("%ld bytes", 15L);
#endif
#if MISMATCH == 5
  text += ryv::formatText("installer", "%s", 1);
#else
  text += ryv::formatText("installer", "%s", "one");
#endif
#if MISMATCH == 6
  text += ryv::format("%s and %d", "one", "two");
#else
  text += ryv::format("%s and %d", "one", 2);
#endif
  return text;
}
