#pragma once
// The HTTP side: routes every request to the service's operations or to the
// development endpoints, checks what HTTP carries (method, query, content
// type, body) and logs one line per request.
namespace httplib {
class Server;
}

namespace devserver {

class Service;
class Faults;

// Installs the routes, the error replies and the request log on `server`.
// Both objects must outlive it.
void install_routes(httplib::Server& server, Service& service, Faults& faults);

}  // namespace devserver
