#pragma once

#include <string>

namespace ryv {

// A text domain of a component. Constructing it after platform start-up binds
// the domain to the catalogue directory found then and makes it the
// process's default domain; without a directory the name is only remembered.
class Gettext {
 public:
  explicit Gettext(std::string domain);

  const std::string& domain() const { return domain_; }

 private:
  std::string domain_;
};

}  // namespace ryv
