# Writes a C++ source that holds every certificate of INPUT_DIR (*.crt, PEM) as one bundle.
# Run as: cmake -DINPUT_DIR=<dir> -DOUTPUT=<file.cpp> -P embed_root_certificates.cmake
file(GLOB certificates ${INPUT_DIR}/*.crt)
list(SORT certificates)
list(LENGTH certificates count)
if(count EQUAL 0)
  message(FATAL_ERROR "no root certificates in ${INPUT_DIR}")
endif()
set(body "")
foreach(certificate ${certificates})
  file(READ ${certificate} pem)
  string(FIND "${pem}" ")vtpem\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${certificate} cannot be embedded")
  endif()
  get_filename_component(name ${certificate} NAME)
  string(APPEND body "    // ${name}\n    R\"vtpem(${pem})vtpem\"\n")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT_DIR} at build time; do not edit.
#include \"fetch/root_certificates.h\"

namespace vt::fetch {

namespace {

constexpr char kBundle[] =
${body};

}  // namespace

std::string_view root_certificates_pem() { return std::string_view(kBundle, sizeof kBundle - 1); }
std::size_t root_certificate_count() { return ${count}; }

}  // namespace vt::fetch
")
configure_file(${OUTPUT}.tmp ${OUTPUT} COPYONLY)  # rewritten only when it changes
file(REMOVE ${OUTPUT}.tmp)
