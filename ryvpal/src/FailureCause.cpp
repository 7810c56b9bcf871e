#include "ryvpal/FailureCause.h"

#include "ryvpal/Errors.h"

namespace ryv {

FailureCause causeOf(const Exception& e) {
  if (const auto* fsError = dynamic_cast<const FsError*>(&e))
    return {fsError->location().str(), fsError->osError().errorText()};
  if (const auto* osError = dynamic_cast<const OsError*>(&e)) return {"", osError->errorText()};
  return {};
}

std::string failurePhrase(const Exception& e) {
  const FailureCause cause = causeOf(e);
  if (!cause.path.empty()) return "'" + cause.path + "': " + cause.reason;
  if (!cause.reason.empty()) return cause.reason;
  return e.what();
}

}  // namespace ryv
