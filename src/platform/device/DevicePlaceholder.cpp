// filled in by the device stand-in
