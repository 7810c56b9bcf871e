#include "ryvpal/FailureCause.h"

#include "ryvpal/Errors.h"
#include "ryvpal/ShownText.h"

namespace ryv {

FailureCause causeOf(const Exception& e) {
  if (const auto* fsError = dynamic_cast<const FsError*>(&e))
    return {fsError->location().str(), fsError->osError().errorText()};
  if (const auto* osError = dynamic_cast<const OsError*>(&e)) return {"", osError->errorText()};
  return {};
}

std::string failurePhrase(const Exception& e) {
  const FailureCause cause = causeOf(e);
  if (!cause.path.empty()) return "'" + shownName(cause.path) + "': " + cause.reason;
  if (!cause.reason.empty()) return cause.reason;
  // The error's own text, without the place it was raised at; the names
  // it may hold are shown escaped.
  if (const auto* composed = dynamic_cast<const DynError*>(&e))
    return shownName(composed->message());
  if (const auto* fixed = dynamic_cast<const StaticError*>(&e)) return fixed->text();
  return shownName(e.what());
}

}  // namespace ryv
