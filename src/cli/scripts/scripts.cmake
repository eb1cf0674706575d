# The completion scripts are files of their own (src/cli/scripts/completion.*), built into hv_cli.
set(hv_completion_dir ${PROJECT_SOURCE_DIR}/src/cli/scripts)
set(hv_completion_cpp ${PROJECT_BINARY_DIR}/src/cli/completion_scripts.cpp)
add_custom_command(
  OUTPUT ${hv_completion_cpp}
  COMMAND ${CMAKE_COMMAND} -DDIR=${hv_completion_dir} -DOUT=${hv_completion_cpp}
          -P ${hv_completion_dir}/embed.cmake
  DEPENDS ${hv_completion_dir}/completion.bash ${hv_completion_dir}/completion.zsh
          ${hv_completion_dir}/completion.fish ${hv_completion_dir}/completion.ps1
          ${hv_completion_dir}/embed.cmake
  COMMENT "Embedding the shell completion scripts")
target_sources(hv_cli PRIVATE ${hv_completion_cpp})
