// filled in by the devices stand-in
