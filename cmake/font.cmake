# The VGA character generator: the 256 glyphs of the IBM VGA 8x16 font, rasterised
# once at build time, so the programs never read the font file.
find_file(VELVET_VGA_FONT Px_IBM_VGA8.ttf PATHS /usr/share/fonts/pc NO_DEFAULT_PATH
  DOC "IBM VGA 8x16 outline font (Debian package fonts-pc)")
if(NOT VELVET_VGA_FONT)
  message(FATAL_ERROR "Px_IBM_VGA8.ttf not found: install the Debian package fonts-pc")
endif()

# FreeType is the generator's alone: the programs carry the rasterised glyphs.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
add_executable(vga_font_gen ${CMAKE_SOURCE_DIR}/tools/vga_font_gen.cpp)
target_link_libraries(vga_font_gen PRIVATE velvet_cp437_table PkgConfig::FREETYPE)

set(VELVET_VGA_FONT_HEADER ${VELVET_GENERATED_DIR}/vga_font.h)
add_custom_command(
  OUTPUT ${VELVET_VGA_FONT_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELVET_GENERATED_DIR}
  COMMAND vga_font_gen ${VELVET_VGA_FONT} ${VELVET_VGA_FONT_HEADER}
  DEPENDS vga_font_gen ${VELVET_VGA_FONT}
  COMMENT "Rasterising the VGA 8x16 font")
add_custom_target(vga_font DEPENDS ${VELVET_VGA_FONT_HEADER})
