# Wipes the test's home folder, then runs the test executable from the runtime folder.
file(REMOVE_RECURSE ${HOME})
file(MAKE_DIRECTORY ${HOME}/.config ${HOME}/.local/share)
execute_process(COMMAND ${EXE} WORKING_DIRECTORY ${WD} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "test failed: ${rc}")
endif()
