# The completion scripts are files of their own (completion.* beside this file); this adds the
# source that holds them to `target` (hv_cli, or a build that compiles the sources itself).
set(hv_completion_dir ${CMAKE_CURRENT_LIST_DIR})
function(hv_embed_completion_scripts target)
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/completion_scripts.cpp)
  set(scripts ${hv_completion_dir}/completion.bash ${hv_completion_dir}/completion.zsh
              ${hv_completion_dir}/completion.fish ${hv_completion_dir}/completion.ps1)
  add_custom_command(
    OUTPUT ${cpp}
    COMMAND ${CMAKE_COMMAND} -DDIR=${hv_completion_dir} -DOUT=${cpp}
            -P ${hv_completion_dir}/embed.cmake
    DEPENDS ${scripts} ${hv_completion_dir}/embed.cmake
    COMMENT "Embedding the shell completion scripts")
  target_sources(${target} PRIVATE ${cpp})
endfunction()
