// The machine-readable forms of --info, --supported and --verify: one JSON
// document with English keys and untranslated texts.
#include <nlohmann/json.hpp>

#include "app/RootInstaller.h"
#include "distro/Compatibility.h"
#include "distro/Distro.h"
#include "product/Sha256.h"

namespace ryv {

namespace {

using nlohmann::json;

json orNull(const std::string& text) {
  return text.empty() ? json(nullptr) : json(text);
}

json buildJson(const BuildInfo& build) {
  return {{"arch", build.arch},
          {"os", build.os},
          {"build_type", build.buildType},
          {"lib_type", build.libType},
          {"build_label", build.buildLabel},
          {"build_nr", build.buildNr}};
}

const char* stateName(SignatureState::Kind kind) {
  switch (kind) {
    case SignatureState::Kind::Unsigned:
      return "unsigned";
    case SignatureState::Kind::NotChecked:
      return "not_checked";
    case SignatureState::Kind::Verified:
      return "verified";
    case SignatureState::Kind::Refused:
      break;
  }
  return "refused";
}

// The state, the signing key's id and fingerprint and the last day the signature vouches
// for the installer; the reason is a translated text and stays out.
json signatureJson(const SignatureState& state) {
  return {{"state", stateName(state.kind)},
          {"key", orNull(state.key)},
          {"fingerprint", orNull(state.fingerprint)},
          {"expires", orNull(state.expires)}};
}

const char* sbomStateName(SbomView::State state) {
  switch (state) {
    case SbomView::State::Withheld:
      return "withheld";
    case SbomView::State::Damaged:
      return "damaged";
    case SbomView::State::None:
    case SbomView::State::Shown:
      break;
  }
  return "shown";
}

// Null when none is carried. Its format, specification version and number
// of components where it is shown and readable; its recorded digest unless
// withheld.
json sbomJson(const SbomView& view, const std::string& recordedDigest) {
  using State = SbomView::State;
  if (view.state == State::None) return nullptr;
  json document = {
      {"state", sbomStateName(view.state)},
      {"format", nullptr},
      {"spec_version", nullptr},
      {"components", nullptr},
      {"digest", view.state == State::Withheld ? json(nullptr) : json(recordedDigest)}};
  if (view.summary) {
    document["format"] = view.summary->format;
    document["spec_version"] = view.summary->specVersion;
    document["components"] = view.summary->components;
  }
  return document;
}

// The document as text. Texts read from the machine (release files, the
// product record) need not be UTF-8: a bad byte becomes U+FFFD, so the
// document always parses.
std::string text(const json& document) {
  return document.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string RootInstaller::informationJson(std::optional<bool> verified,
                                           const SignatureState& signature,
                                           const SbomView& sbom) const {
  const BuildInfo& build = product.buildInfo();
  json document;
  document["package"] = {{"code", product.codeName()},
                         {"name", product.fullName()},
                         {"version", build.versionNr},
                         {"build", buildJson(build)}};
  const std::optional<std::string> attached = attachedConfig();
  document["payload"] = {
      {"size", tarSize},
      {"uncompressed_size", unpackedSize.bytes},
      {"digest", recordedDigestHex()},
      {"attached_configuration_size",
       attachedConfigSize ? json(*attachedConfigSize) : json(nullptr)},
      {"attached_configuration_sha256",
       attached ? json(sha256Hex(attached->data(), attached->size())) : json(nullptr)},
      {"signature", signatureJson(signature)},
      {"sbom", sbomJson(sbom, recordedSbomDigest)}};
  document["environment"] = {{"distribution", displayName(distro->m_id, Language::English)},
                             {"version", distro->m_description},
                             {"init_system", displayName(distro->m_init)},
                             {"privilege_tool", displayName(privilege.tool, Language::English)}};
  const std::string complaint =
      compatibilityComplaint(*distro, product.fullName(), Language::English, supportedList);
  document["supported"] = {{"supported", complaint.empty()}, {"message", orNull(complaint)}};
  // The record of this product on this machine, read afresh: the package's
  // own build information replaced the one read at start-up.
  Product installed(product.codeName());
  if (installed.root().empty()) {
    document["installed"] = nullptr;
  } else {
    document["installed"] = {{"root", installed.root()},
                             {"version", orNull(installed.buildInfo().versionNr)},
                             {"build", orNull(installed.buildInfo().buildNr)}};
  }
  if (verified) document["verified"] = *verified;
  return text(document);
}

std::string RootInstaller::supportedJson() const {
  json list = json::array();
  for (const SupportedEntry& entry : supportedList) {
    json versions = nullptr;
    if (entry.oldest || entry.newest) {
      versions = {{"oldest", entry.oldest ? json(versionText(*entry.oldest)) : json(nullptr)},
                  {"newest", entry.newest ? json(versionText(*entry.newest)) : json(nullptr)}};
    }
    list.push_back({{"distribution", displayName(entry.id, Language::English)},
                    {"versions", versions},
                    {"official", entry.supported}});
  }
  return text(list);
}

std::string RootInstaller::verifyJson(bool verified) const {
  const json document = {{"verified", verified},
                         {"digest", recordedDigestHex()},
                         {"signature", signatureJson(signatureState)}};
  return text(document);
}

}  // namespace ryv
