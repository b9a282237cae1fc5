# Every external dependency is found once, here, and exposed as an imported target, so a
# subsystem only names what it links.
find_package(Threads REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Multimedia Test)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(pugixml REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(HUNSPELL REQUIRED IMPORTED_TARGET hunspell)
add_library(vq::hunspell ALIAS PkgConfig::HUNSPELL)
# Debian's libzip CMake package names tools of another package (zipcmp); pkg-config is reliable.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
add_library(vq::zip ALIAS PkgConfig::LIBZIP)

if(BUILD_TESTING)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
if(BUILD_TESTING OR VQ_BUILD_BENCH)
    # The loopback web servers of the download tests and benchmark.
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
    add_library(vq::httplib ALIAS PkgConfig::HTTPLIB)
endif()
if(VQ_BUILD_BENCH)
    find_package(benchmark REQUIRED)
endif()
