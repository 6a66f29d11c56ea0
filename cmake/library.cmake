# The public library, libstrrep: the objects of the modules below the driver (the engine, the
# pair table and its parser, the list, the reporters, the files of in-place editing, the library
# layer) behind one header,
# include/strrep/strrep.h. Static, or shared where BUILD_SHARED_LIBS is on; installed with a
# CMake package (find_package(strrep), target strrep::strrep) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(STRREP_LIBRARY_MODULES strrep_report strrep_container strrep_pairs strrep_engine
    strrep_files strrep_library)
set(strrep_library_objects)
foreach(module ${STRREP_LIBRARY_MODULES})
  list(APPEND strrep_library_objects $<TARGET_OBJECTS:${module}_objects>)
endforeach()
add_library(strrep_lib ${strrep_library_objects})
set_target_properties(strrep_lib PROPERTIES OUTPUT_NAME strrep EXPORT_NAME strrep
                      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(strrep_lib PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                           $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(strrep_lib INTERFACE cxx_std_17)
find_package(Threads REQUIRED)
target_link_libraries(strrep_lib PRIVATE $<BUILD_INTERFACE:strrep_options> PUBLIC Threads::Threads)
add_library(strrep::strrep ALIAS strrep_lib)
# Built with a sanitizer, the objects need its runtime: so does whatever links them, through
# the package and the pkg-config file alike.
set(STRREP_SANITIZER_LINK "")
if(STRREP_SANITIZE)
  set(STRREP_SANITIZER_LINK -fsanitize=address,undefined)
elseif(STRREP_TSAN)
  set(STRREP_SANITIZER_LINK -fsanitize=thread)
endif()
if(STRREP_SANITIZER_LINK)
  target_link_options(strrep_lib INTERFACE ${STRREP_SANITIZER_LINK})
endif()

install(TARGETS strrep_lib EXPORT strrepTargets COMPONENT library
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/strrep/strrep.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/strrep
        COMPONENT library)
set(STRREP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/strrep)
install(EXPORT strrepTargets NAMESPACE strrep:: DESTINATION ${STRREP_CMAKE_DIR}
        COMPONENT library)
configure_package_config_file(cmake/strrepConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/strrepConfig.cmake
                              INSTALL_DESTINATION ${STRREP_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/strrepConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/strrepConfig.cmake
        ${PROJECT_BINARY_DIR}/strrepConfigVersion.cmake DESTINATION ${STRREP_CMAKE_DIR}
        COMPONENT library)
# The pkg-config file finds the prefix from where it lies, so that the tree may be installed
# under any --prefix or moved.
file(RELATIVE_PATH STRREP_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/strrep.pc.in ${PROJECT_BINARY_DIR}/strrep.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/strrep.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT library)
