// Prints a libconfig file as libconfig reads it, one line per setting of
// the top-level groups: "<group>.<name>=<value>" for strings and
// "<group>.<name>" for other values; a top-level setting that is not a
// group prints its name. Exit code 1 when the file cannot be read or parsed.
#include <libconfig.h++>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: read-global-cfg <file>\n";
    return 2;
  }
  libconfig::Config config;
  try {
    config.readFile(argv[1]);
  } catch (const libconfig::ParseException& e) {
    std::cerr << e.getFile() << ":" << e.getLine() << ": " << e.getError() << "\n";
    return 1;
  } catch (const libconfig::FileIOException&) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  const libconfig::Setting& root = config.getRoot();
  for (int i = 0; i < root.getLength(); ++i) {
    const libconfig::Setting& top = root[i];
    if (!top.isGroup()) {
      std::cout << top.getName() << "\n";
      continue;
    }
    for (int j = 0; j < top.getLength(); ++j) {
      const libconfig::Setting& setting = top[j];
      std::cout << top.getName() << "." << setting.getName();
      if (setting.getType() == libconfig::Setting::TypeString) {
        std::cout << "=" << static_cast<std::string>(setting);
      }
      std::cout << "\n";
    }
  }
  return 0;
}
