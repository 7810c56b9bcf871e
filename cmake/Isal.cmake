# ISA-L's inflater, several times as fast as zlib's: Debian ships no static
# library of it, so tools/isal-build makes one from Debian's source package,
# once per compiler and C library, into a cache the build trees share (the
# release build binds it into its tree).
set(RYV_ISAL_CACHE "/var/tmp/ryv-isal" CACHE PATH "Where tools/isal-build keeps ISA-L's source and libraries")
execute_process(
  COMMAND "${CMAKE_SOURCE_DIR}/tools/isal-build" "${RYV_ISAL_CACHE}"
  OUTPUT_VARIABLE ryv_isal_dir
  RESULT_VARIABLE ryv_isal_result
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT ryv_isal_result EQUAL 0)
  message(FATAL_ERROR "tools/isal-build could not make ISA-L's static library (see its message above)")
endif()
add_library(ryv_isal STATIC IMPORTED)
set_target_properties(ryv_isal PROPERTIES
  IMPORTED_LOCATION "${ryv_isal_dir}/lib/libisal.a"
  INTERFACE_INCLUDE_DIRECTORIES "${ryv_isal_dir}/include")
