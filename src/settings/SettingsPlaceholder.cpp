// the settings schema lands here
