// kds-sim's clients: connections on the server's socket accepted from the
// same user only, their bytes cut into request packets, and their close.
#pragma once

#include <uv.h>

#include "server.h"

namespace varnik::sim::kds {

void onConnection(uv_stream_t* listener, int status);
// Closes a client's connection once; its object goes with the handle.
void closeClient(Client* c);

} // namespace varnik::sim::kds
