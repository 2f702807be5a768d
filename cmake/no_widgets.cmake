# The domain libraries and the headless front ends link no widget library.
# Domain code that can reach Qt Widgets soon uses them, and a command line that
# loads Widgets and PrintSupport needs a display stack it never uses. The check
# runs at the end of the configure, when every target is defined, and fails it
# with the chain of links that leads to the widget library.

set(OSTREL_WIDGET_LIBRARIES Qt6::Widgets Qt6::PrintSupport)

# Always checked when they exist: the domain layers and the command line.
set(OSTREL_HEADLESS_TARGETS
  ostrel_db ostrel_platform ostrel_platform_qt ostrel_i18n ostrel_translation ostrel_store
  ostrel_reports ostrel_reports_render ostrel_build ostrel_image ostrel_validate
  ostrel-cli)

# The widget layer, which may link them: the window's libraries and every *_ui library.
function(_ostrel_is_widget_layer name out)
  if(name MATCHES "^ostrel_(gui|forms)$" OR name MATCHES "_ui$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(_ostrel_collect_targets dir out)
  get_property(found DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _ostrel_collect_targets("${sub}" more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The names a link item stands for: a generator expression is opened up to the
# words inside it ($<LINK_ONLY:Qt6::SerialPort> is Qt6::SerialPort); the scope
# markers CMake inserts (::@...) stand for nothing.
function(_ostrel_link_names item out)
  set(names "")
  if(item MATCHES "^::@")
    # nothing
  elseif(item MATCHES "\\$<")
    # Split at the expression's own punctuation, keeping Qt6::Gui whole.
    string(REPLACE "::" "@@" words "${item}")
    string(REGEX REPLACE "[$<>:,]+" ";" words "${words}")
    string(REPLACE "@@" "::" words "${words}")
    foreach(word IN LISTS words)
      if(word)
        list(APPEND names "${word}")
      endif()
    endforeach()
  else()
    set(names "${item}")
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(_ostrel_is_widget_library name out)
  set(real "${name}")
  if(TARGET "${name}")
    get_target_property(aliased "${name}" ALIASED_TARGET)
    if(aliased)
      set(real "${aliased}")
    endif()
    if(real IN_LIST OSTREL_WIDGET_LIBRARIES)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  elseif(name MATCHES "(^|[/\\\\]|-l)(lib)?Qt[0-9]*(Widgets|PrintSupport)([.]|$)")
    # linked by name or path rather than through its target
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Sets out to "target -> ... -> widget library" when target links one, directly
# or through its link dependencies, else to "". A breadth-first walk over
# LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES, each target visited once.
function(ostrel_widget_link_chain target out)
  string(MAKE_C_IDENTIFIER "${target}" key)
  set(_seen_${key} TRUE)
  set(_path_${key} "${target}")
  set(queue "${target}")
  while(queue)
    list(POP_FRONT queue current)
    string(MAKE_C_IDENTIFIER "${current}" key)
    set(path "${_path_${key}}")
    _ostrel_is_widget_library("${current}" widgets)
    if(widgets)
      set(${out} "${path}" PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET "${current}")
      continue()
    endif()
    set(deps "")
    get_target_property(aliased "${current}" ALIASED_TARGET)
    if(aliased)
      list(APPEND deps "${aliased}")
    else()
      foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(items "${current}" ${property})
        if(items)
          foreach(item IN LISTS items)
            _ostrel_link_names("${item}" names)
            list(APPEND deps ${names})
          endforeach()
        endif()
      endforeach()
    endif()
    foreach(dep IN LISTS deps)
      string(MAKE_C_IDENTIFIER "${dep}" depKey)
      if(NOT _seen_${depKey})
        set(_seen_${depKey} TRUE)
        set(_path_${depKey} "${path} -> ${dep}")
        list(APPEND queue "${dep}")
      endif()
    endforeach()
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Checks the listed targets, every other ostrel_ library outside the widget
# layer and every ostrel-* program (the headless tools); names that are not
# targets (yet, or any more) are passed over.
function(ostrel_check_no_widgets)
  _ostrel_collect_targets("${CMAKE_SOURCE_DIR}" all)
  set(checked "")
  foreach(name IN LISTS OSTREL_HEADLESS_TARGETS all)
    if(NOT TARGET "${name}" OR name IN_LIST checked)
      continue()
    endif()
    if(NOT name IN_LIST OSTREL_HEADLESS_TARGETS)
      _ostrel_is_widget_layer("${name}" ui)
      if(ui OR NOT name MATCHES "^ostrel[_-]")
        continue()
      endif()
    endif()
    list(APPEND checked "${name}")
  endforeach()
  set(problems "")
  foreach(name IN LISTS checked)
    ostrel_widget_link_chain("${name}" chain)
    if(chain)
      string(APPEND problems "\n  ${chain}")
    endif()
  endforeach()
  if(problems)
    message(FATAL_ERROR
      "These targets must not link Qt Widgets or Qt PrintSupport, directly or through their link "
      "dependencies, but do:${problems}\n"
      "Domain code and the command line use Qt Gui at most; move what needs widgets into a *_ui library.")
  endif()
  list(LENGTH checked count)
  message(STATUS "No widget library in ${count} headless targets")
endfunction()
