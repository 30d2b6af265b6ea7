// filled in by the services stand-in
