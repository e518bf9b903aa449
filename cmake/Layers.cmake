# The layers, held by the compiler. Every target's sources lie in one folder
# of the folder table in docs/architecture.md; the target gets, as its one
# include folder of the tree, an include tree made for that folder in
# <build>/layers/: symbolic links to the headers of its own folder and of the
# folders and headers its row's last column names. A header of any other
# folder is not there, so an include that reaches up does not compile.
# A row whose last column says "anything" (the tests) gets the source root.
#
# The table's finer rules ("`folder/` only in `file.cpp`") are left to
# tools/check_layers.py: here such a folder is in the tree of its whole row.
# A new folder needs only its row in the table.

set(morvik_layer_table ${CMAKE_SOURCE_DIR}/docs/architecture.md)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${morvik_layer_table})

# Reads the table into morvik_layer_folders (every row's folder, "viewer/")
# and, for each, morvik_layer_allows_<folder> (the folders and headers its
# row names) or morvik_layer_anything_<folder>.
function(morvik_read_layer_table)
  # The text's own semicolons and brackets would split a CMake list: they go
  # first, and the lines become the list's items.
  file(READ ${morvik_layer_table} text)
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(in_table FALSE)
  set(folders)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\| *Folder *\\|.*\\| *May include *\\| *$")
      set(in_table TRUE)
    elseif(in_table AND line MATCHES "^\\|")
      if(line MATCHES "^\\|[-|: ]*$")
        continue()  # the line under the header
      endif()
      string(REGEX MATCH "^\\| *`([^`]+/)` *\\|" first "${line}")
      if(NOT first)
        message(FATAL_ERROR "${morvik_layer_table}: a row whose first cell is no `folder/`: "
                            "${line}")
      endif()
      set(folder ${CMAKE_MATCH_1})
      string(REGEX MATCH "\\|([^|]*)\\| *$" last "${line}")
      set(last ${CMAKE_MATCH_1})
      list(APPEND folders ${folder})
      if(last MATCHES "(^|[^a-z])anything([^a-z]|$)")
        set(morvik_layer_anything_${folder} TRUE PARENT_SCOPE)
      else()
        string(REGEX MATCHALL "`[^`]*/[^`]*`" ticked "${last}")
        string(REPLACE "`" "" ticked "${ticked}")
        set(morvik_layer_allows_${folder} ${ticked} PARENT_SCOPE)
      endif()
    elseif(in_table)
      break()
    endif()
  endforeach()
  if(NOT folders)
    message(FATAL_ERROR "${morvik_layer_table}: no folder table (Folder, ..., May include)")
  endif()
  set(morvik_layer_folders ${folders} PARENT_SCOPE)
endfunction()

# The row folder a file of the tree (relative to the root) belongs to: the
# deepest that holds it; "" for none.
function(morvik_layer_of path out)
  set(best "")
  foreach(folder IN LISTS morvik_layer_folders)
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" best_length)
    string(SUBSTRING "${path}" 0 ${length} start)
    if(start STREQUAL folder AND length GREATER best_length)
      set(best ${folder})
    endif()
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

# Makes the include tree of a row folder once and gives its path.
function(morvik_layer_tree folder out)
  string(REGEX REPLACE "/$" "" name "${folder}")
  string(REPLACE "/" "-" name "${name}")
  set(tree ${CMAKE_BINARY_DIR}/layers/${name})
  set(${out} ${tree} PARENT_SCOPE)
  get_property(made GLOBAL PROPERTY morvik_layer_tree_${name})
  if(made)
    return()
  endif()
  set_property(GLOBAL PROPERTY morvik_layer_tree_${name} TRUE)
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree})
  set(headers)
  foreach(allowed IN ITEMS ${folder} LISTS morvik_layer_allows_${folder})
    if(allowed MATCHES "/$")
      # The folder's own headers, less those of folders below with rows of
      # their own.
      file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
           ${CMAKE_SOURCE_DIR}/${allowed}*.h)
      foreach(header IN LISTS found)
        morvik_layer_of(${header} owner)
        if(owner STREQUAL allowed)
          list(APPEND headers ${header})
        endif()
      endforeach()
    elseif(EXISTS ${CMAKE_SOURCE_DIR}/${allowed})
      list(APPEND headers ${allowed})
    else()
      message(FATAL_ERROR "${morvik_layer_table}: ${folder} names ${allowed}, which is not in "
                          "the tree")
    endif()
  endforeach()
  foreach(header IN LISTS headers)
    get_filename_component(parent ${tree}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${header} ${tree}/${header} SYMBOLIC)
  endforeach()
endfunction()

# Gives one target its include tree, from the folder its sources lie in.
function(morvik_layer_target target)
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  if(imported OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(layer "")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<")
      continue()
    endif()
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    file(RELATIVE_PATH in_build ${CMAKE_BINARY_DIR} ${source})
    if(relative MATCHES "^\\.\\./" OR NOT in_build MATCHES "^\\.\\./")
      continue()  # made by the build, as the console font's table is
    endif()
    morvik_layer_of(${relative} owner)
    if(owner STREQUAL "")
      message(FATAL_ERROR "${target}: ${relative} lies in no folder of the table in "
                          "${morvik_layer_table}")
    elseif(layer STREQUAL "")
      set(layer ${owner})
      set(first ${relative})
    elseif(NOT owner STREQUAL layer)
      message(FATAL_ERROR "${target}: ${first} (${layer}) and ${relative} (${owner}) lie in "
                          "different layers; give each folder a target of its own")
    endif()
  endforeach()
  if(layer STREQUAL "")
    return()
  endif()
  if(morvik_layer_anything_${layer})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    return()
  endif()
  foreach(property IN ITEMS INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
    get_target_property(given ${target} ${property})
    if(given)
      list(FIND given ${CMAKE_SOURCE_DIR} at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "${target}: the source root as an include folder would let it "
                            "include any header; its include tree (${layer}) is its own")
      endif()
    endif()
  endforeach()
  morvik_layer_tree(${layer} tree)
  target_include_directories(${target} PUBLIC ${tree})
endfunction()

# Gives every target of the build, in every folder, its include tree.
function(morvik_apply_layers)
  morvik_read_layer_table()
  set(directories ${CMAKE_SOURCE_DIR})
  while(directories)
    list(POP_FRONT directories directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      morvik_layer_target(${target})
    endforeach()
    get_property(below DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${below})
  endwhile()
endfunction()
