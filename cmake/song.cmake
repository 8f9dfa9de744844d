# The song: its score in src/music/song is compiled at build time into the module bytes
# of the program image (a header) and into a plain .hsc file for other players.
add_executable(song_compiler ${CMAKE_SOURCE_DIR}/tools/song_compiler.cpp)
target_link_libraries(song_compiler PRIVATE velvet_song_layout)

set(VELVET_SONG_SCORE ${CMAKE_SOURCE_DIR}/src/music/song/velvet_song.txt)
set(VELVET_SONG_HEADER ${VELVET_GENERATED_DIR}/song_module_bytes.h)
set(VELVET_SONG_HSC ${VELVET_GENERATED_DIR}/velvet_song.hsc)
add_custom_command(
  OUTPUT ${VELVET_SONG_HEADER} ${VELVET_SONG_HSC}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELVET_GENERATED_DIR}
  COMMAND song_compiler ${VELVET_SONG_SCORE} ${VELVET_SONG_HEADER} ${VELVET_SONG_HSC}
  DEPENDS song_compiler ${VELVET_SONG_SCORE}
  COMMENT "Compiling the song's score into its HSC module")
add_custom_target(song_module DEPENDS ${VELVET_SONG_HEADER} ${VELVET_SONG_HSC})
