// filled in by the crypto stand-in
