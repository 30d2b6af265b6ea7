// filled in by the registry stand-in
