# Joins the worker's parts into one classic script that defines the function
# smflatengine(); the page starts a worker from a blob of its body.
#   cmake -DOUTPUT=engine.js -DCONVERTER=a.js -DSUMMARY=b.js -DWORKER=c.js -P engine.cmake
set(text "function smflatengine() {\n")
foreach(part ${CONVERTER} ${SUMMARY} ${WORKER})
  file(READ ${part} content)
  string(APPEND text "${content}\n")
endforeach()
string(APPEND text "}\n")
file(WRITE ${OUTPUT} "${text}")
