# Tests that need an unprivileged account (root reads everything) share one,
# created once per test run by a fixture.
set(RYV_TEST_ACCOUNT ryvtest)
add_test(NAME create_test_account
         COMMAND "${CMAKE_SOURCE_DIR}/tools/test-account" "${RYV_TEST_ACCOUNT}")
set_tests_properties(create_test_account PROPERTIES FIXTURES_SETUP test_account)
# The account may run installer copies in RYV_SUDO_DIR as root through sudo;
# the rules go when the tests end.
set(RYV_SUDO_DIR /var/lib/ryv-test-sudo)
add_test(NAME create_test_sudo_rules
         COMMAND "${CMAKE_SOURCE_DIR}/tools/test-sudo-rules" "${RYV_TEST_ACCOUNT}" "${RYV_SUDO_DIR}" create)
add_test(NAME remove_test_sudo_rules
         COMMAND "${CMAKE_SOURCE_DIR}/tools/test-sudo-rules" "${RYV_TEST_ACCOUNT}" "${RYV_SUDO_DIR}" remove)
set_tests_properties(create_test_sudo_rules PROPERTIES FIXTURES_SETUP test_account DEPENDS create_test_account)
set_tests_properties(remove_test_sudo_rules PROPERTIES FIXTURES_CLEANUP test_account)

# Registers every GoogleTest case of a test executable with CTest, optionally
# with a CTest label and a resource lock that every case holds (one each: the
# discovery script cannot pass on a list).
#   ryv_add_gtest(<target> [LABELS <label>] [RESOURCE_LOCK <resource>])
function(ryv_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABELS;RESOURCE_LOCK" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "ryv_add_gtest: unexpected arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(label_properties)
  if(arg_LABELS)
    set(label_properties LABELS ${arg_LABELS})
  endif()
  if(arg_RESOURCE_LOCK)
    list(APPEND label_properties RESOURCE_LOCK ${arg_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 30
    PROPERTIES
      FIXTURES_REQUIRED test_account
      TIMEOUT 120
      ENVIRONMENT "RYV_TEST_ACCOUNT=${RYV_TEST_ACCOUNT}"
      ${label_properties})
endfunction()

# The test routine's settings files (see halden/tests/InstallerRun.h) go
# when the tests end.
add_test(NAME remove_test_routine_settings
         COMMAND "${CMAKE_COMMAND}" -E rm -rf /run/ryv-test-routine)
set_tests_properties(remove_test_routine_settings PROPERTIES FIXTURES_CLEANUP test_account)
