// MergedFilter: the merged stream written as one track through the channel map.
