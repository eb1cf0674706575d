// Everything an integration test of hv-cli needs: the scripted server, the child-process runner,
// scratch files and the exact assertions.
#pragma once

#include "support/expect.hpp"
#include "support/http_request.hpp"
#include "support/process.hpp"
#include "support/reply.hpp"
#include "support/scripted_server.hpp"
#include "support/temp_files.hpp"
#include "support/text.hpp"
