[playlist]
NumberOfEntries=3
File2=http://relay.example.net:8000/live
Title2=Second Relay
Length2=-1
File1=http://icecast.example.net:8000/main.mp3
Title1=KZSC Santa Cruz
Length1=-1
file3=https://secure.example.net/stream?format=aac&bitrate=96
Version=2
