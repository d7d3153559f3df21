# clang (14 to 19, with GCC's C++ library in C++20) rejects qpdf 11.3's JSON.hh: the nested
# JSON::JSON_array holds a std::vector<JSON> and defaults its virtual destructor inside the
# class, while JSON is still incomplete, and C++20 makes that destructor constexpr, which
# clang instantiates at once. The sanitizer and fuzz builds with clang read a copy of the
# installed header in which that one destructor is defined after the class instead; the
# header is otherwise the same, and so is the library's layout. GCC builds read the
# installed header.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT MSVC)
    find_file(pdftool_qpdf_json_hh qpdf/JSON.hh REQUIRED)
    file(READ "${pdftool_qpdf_json_hh}" json_hh)
    string(REPLACE "virtual ~JSON_array() = default;" "virtual ~JSON_array();" json_hh
           "${json_hh}")
    string(FIND "${json_hh}" "virtual ~JSON_array();" changed)
    if(changed EQUAL -1)
        message(FATAL_ERROR "${pdftool_qpdf_json_hh} is not the JSON.hh this build knows")
    endif()
    string(REGEX REPLACE "\n};\n" "\n};\ninline JSON::JSON_array::~JSON_array() = default;\n"
           json_hh "${json_hh}")
    file(WRITE "${CMAKE_BINARY_DIR}/qpdf-clang/qpdf/JSON.hh" "${json_hh}")
    include_directories(BEFORE "${CMAKE_BINARY_DIR}/qpdf-clang")
endif()
